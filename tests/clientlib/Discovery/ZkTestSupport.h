// What the discovery and pool tests share: the port of the group's ZooKeeper server and a
// session that registers test servers under a root of the test's own.
#pragma once

#include <unistd.h>
#include <zookeeper/zookeeper.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Coordination.pb.h"
#include "QueryTestSupport.h"

namespace ZkTest {

inline std::string zookeeperAddress() {
  std::ifstream file(RAZIV_ZK_STATE_DIR "/port");
  int port = 0;
  if (!(file >> port)) {
    throw std::runtime_error("the ZooKeeper fixture is not running");
  }
  return "127.0.0.1:" + std::to_string(port);
}

// A root path that no other test (or earlier run) uses.
inline std::string uniqueRoot() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return std::string("/raziv-test/") + test->test_suite_name() + "." + test->name() + "." +
         std::to_string(::getpid());
}

// A ZooKeeper session of the test's own, as an application opens one with the library: open
// once the server granted it, or given up after 20 s.
class AppSession {
 public:
  explicit AppSession(const std::string& in_ensemble) {
    m_zh = zookeeper_init(in_ensemble.c_str(), &AppSession::watch, 10000, nullptr, this, 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_isOpen = m_zh != nullptr &&
               m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_connected; });
  }
  ~AppSession() {
    if (m_zh != nullptr) {
      zookeeper_close(m_zh);
    }
  }
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  bool isOpen() const { return m_isOpen; }
  zhandle_t* handle() const { return m_zh; }

 private:
  static void watch(zhandle_t*, int in_type, int in_state, const char*, void* in_context) {
    auto* self = static_cast<AppSession*>(in_context);
    if (in_type == ZOO_SESSION_EVENT && in_state == ZOO_CONNECTED_STATE) {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->m_connected = true;
      self->m_cv.notify_all();
    }
  }

  zhandle_t* m_zh = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_connected = false;
  bool m_isOpen = false;
};

// The bytes an application's own session writes into in_stream, the library's log stream it set:
// a session that opens on in_ensemble, asks for in_path and closes; -1 when none opens.
inline long appSessionBytes(const std::string& in_ensemble, const std::string& in_path,
                            FILE* in_stream) {
  std::fflush(in_stream);
  const long before = std::ftell(in_stream);
  {
    const AppSession session(in_ensemble);
    if (!session.isOpen()) {
      return -1;
    }
    String_vector children{};
    if (zoo_get_children(session.handle(), in_path.c_str(), 0, &children) == ZOK) {
      deallocate_String_vector(&children);
    }
  }
  std::fflush(in_stream);
  return std::ftell(in_stream) - before;
}

class ZkRegistry {
 public:
  ZkRegistry() : m_session(quietAddress()) {
    if (!m_session.isOpen()) {
      throw std::runtime_error("no ZooKeeper session");
    }
  }

  // Creates the node and every missing parent; in_data goes to the last one.
  void create(const std::string& in_path, const std::string& in_data = std::string()) {
    zhandle_t* const zh = m_session.handle();
    for (size_t slash = in_path.find('/', 1); slash != std::string::npos;
         slash = in_path.find('/', slash + 1)) {
      zoo_create(zh, in_path.substr(0, slash).c_str(), nullptr, -1, &ZOO_OPEN_ACL_UNSAFE, 0,
                 nullptr, 0);
    }
    const int rc = zoo_create(zh, in_path.c_str(), in_data.data(),
                              static_cast<int>(in_data.size()), &ZOO_OPEN_ACL_UNSAFE, 0, nullptr,
                              0);
    if (rc != ZOK) {
      throw std::runtime_error("zoo_create " + in_path + ": " + std::to_string(rc));
    }
  }

  // Registers a Razivnode at in_address:in_port as the child in_id of in_cluster.
  void registerServer(const std::string& in_cluster, const std::string& in_id, uint16_t in_port,
                      const std::string& in_address = "127.0.0.1") {
    exec::RazivServiceInstance instance;
    instance.set_id(in_id);
    instance.mutable_endpoint()->set_address(in_address);
    instance.mutable_endpoint()->set_user_port(in_port);
    create(in_cluster + "/" + in_id, instance.SerializeAsString());
  }

 private:
  // The library logs errors alone from here on, its session's opening included.
  static std::string quietAddress() {
    zoo_set_debug_level(ZOO_LOG_LEVEL_ERROR);
    return zookeeperAddress();
  }

  AppSession m_session;
};

}  // namespace ZkTest
