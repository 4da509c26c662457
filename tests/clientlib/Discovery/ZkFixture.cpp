// Starts and stops one standalone ZooKeeper server for the discovery tests.
//
//   raziv-zk-fixture start <state-dir>   picks a free loopback port, writes a configuration with
//                                        a scratch data directory and the admin server off,
//                                        starts ZooKeeperServerMain and waits (polling with the
//                                        C client) until a session can be opened; the port goes
//                                        to <state-dir>/port
//   raziv-zk-fixture stop <state-dir>    stops that server and removes the directory
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <zookeeper/zookeeper.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Covers the start of the Java process as well as the opening of the session.
constexpr auto READY_TIMEOUT = std::chrono::seconds(60);

// The port in the zeroed address is 0, which makes the kernel pick a free one on bind; getsockname
// then reads which it was. Returns -1 on failure.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Shared by the waiting thread and the ZooKeeper client's callback thread; the mutex guards the
// flag.
struct Readiness {
  std::mutex mutex;
  std::condition_variable cv;
  bool connected = false;
};

void watch(zhandle_t*, int in_type, int in_state, const char*, void* in_context) {
  auto* readiness = static_cast<Readiness*>(in_context);
  if (in_type == ZOO_SESSION_EVENT && in_state == ZOO_CONNECTED_STATE) {
    std::lock_guard<std::mutex> lock(readiness->mutex);
    readiness->connected = true;
    readiness->cv.notify_all();
  }
}

// Waits for a granted session, which proves more than an open port. One zookeeper_init is enough,
// because the client keeps trying to connect while the server is still starting.
bool serverReady(int in_port) {
  zoo_set_debug_level(ZOO_LOG_LEVEL_ERROR);
  Readiness readiness;
  const std::string host = "127.0.0.1:" + std::to_string(in_port);
  zhandle_t* zh = zookeeper_init(host.c_str(), watch, 10000, nullptr, &readiness, 0);
  if (zh == nullptr) {
    return false;
  }
  bool connected = false;
  {
    std::unique_lock<std::mutex> lock(readiness.mutex);
    // The predicate covers a session that opened before the wait began, and its value is the
    // result when time runs out.
    connected = readiness.cv.wait_for(lock, READY_TIMEOUT, [&] { return readiness.connected; });
  }
  // Closed after the lock is released, because closing waits for the client's threads and one of
  // them may be in watch. It must also come before readiness goes out of scope, since the callback
  // holds a pointer to it.
  zookeeper_close(zh);
  return connected;
}

// Without a readable pid file nothing is signalled, but the directory is still removed. A
// directory that does not exist counts as success, so start can call this unconditionally.
int stop(const std::string& in_dir) {
  std::ifstream pidFile(in_dir + "/pid");
  pid_t pid = 0;
  // Zero and negative numbers would address groups of processes. A failed fork leaves -1 in the
  // file, which this check passes over.
  if (pidFile >> pid && pid > 0) {
    ::kill(pid, SIGTERM);
    // Signal 0 only asks whether the process exists. The server gets up to 100 times 50 ms, or 5
    // s, to end by itself before it is killed.
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
  }
  return std::system(("rm -rf '" + in_dir + "'").c_str()) == 0 ? 0 : 1;
}

int start(const std::string& in_dir) {
  stop(in_dir);  // a server left over from an interrupted run
  ::mkdir(in_dir.c_str(), 0700);
  ::mkdir((in_dir + "/data").c_str(), 0700);
  const int port = freePort();
  if (port <= 0) {
    std::fprintf(stderr, "no free port\n");
    return 1;
  }
  const std::string config = in_dir + "/zoo.cfg";
  std::ofstream(config) << "tickTime=2000\n"
                        << "dataDir=" << in_dir << "/data\n"
                        << "clientPort=" << port << "\n"
                        << "clientPortAddress=127.0.0.1\n"
                        << "admin.enableServer=false\n";
  // The child moves to a session of its own, so the server outlives this program. If java cannot
  // be run, the child exits with 127 and the parent notices only when the readiness wait runs out.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int log = ::open((in_dir + "/zookeeper.log").c_str(), O_WRONLY | O_CREAT, 0600);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execlp("java", "java", "-Xmx256m", "-cp", "/etc/zookeeper/conf:/usr/share/java/zookeeper.jar",
             "org.apache.zookeeper.server.ZooKeeperServerMain", config.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::ofstream(in_dir + "/pid") << pid;
  if (pid < 0 || !serverReady(port)) {
    std::fprintf(stderr, "ZooKeeper did not come up; see %s/zookeeper.log\n", in_dir.c_str());
    stop(in_dir);
    return 1;
  }
  // Written only once the server answers, so a port file means that tests can connect.
  std::ofstream(in_dir + "/port") << port;
  std::printf("ZooKeeper ready on 127.0.0.1:%d\n", port);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s start|stop <state-dir>\n", argv[0]);
    return 2;
  }
  const std::string command = argv[1];
  // An unknown command gives 2, like a wrong number of arguments; 1 is left for a start or stop
  // that failed.
  return command == "start" ? start(argv[2]) : command == "stop" ? stop(argv[2]) : 2;
}
