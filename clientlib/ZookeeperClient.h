// Finds Razivnodes through ZooKeeper: opens a session to an ensemble, lists the children of the
// cluster's path and reads one child's registration record. One object serves one discovery.
#ifndef RAZIV_ZOOKEEPERCLIENT_H
#define RAZIV_ZOOKEEPERCLIENT_H

#include <zookeeper/zookeeper.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectDeadline.h"
#include "Coordination.pb.h"

namespace Raziv {

class ZookeeperClient {
 public:
  explicit ZookeeperClient(const std::string& in_path);
  ~ZookeeperClient();
  ZookeeperClient(const ZookeeperClient&) = delete;
  ZookeeperClient& operator=(const ZookeeperClient&) = delete;

  /// Opens the session to the ensemble (comma-separated host:port list), waits for it up to
  /// 30 s or until in_deadline, whichever comes first, and appends the children of the path to
  /// io_ids. The session time-out asked for is no longer than what is left of in_deadline, so
  /// the library's own waits end by then too. 0, or -1 with getError set.
  int getAllRazivnodes(const std::string& in_connectString, std::vector<std::string>& io_ids,
                       const ConnectDeadline& in_deadline = ConnectDeadline());
  /// Reads the registration of one Razivnode. 0, or -1 with getError set; a record that does
  /// not parse or lacks its address or user port is unreadable.
  int getEndPoint(const std::string& in_id, exec::RazivnodeEndpoint& out_endpoint);
  /// Reads a registration record as stored in ZooKeeper. False for a record that does not
  /// parse, names no address (or one holding a NUL byte), or no user port from 1 to 65535.
  static bool readEndpointRecord(const char* in_data, int in_length,
                                 exec::RazivnodeEndpoint& out_endpoint);
  /// The text of the last error (a copy: the library's thread may record a newer one).
  std::string getError() const;
  /// Ends the session.
  void close();

  /// Runs on the library's event thread: records the state (and the error a lost session
  /// means) and wakes the connecting thread. It never closes the session itself.
  void watcher(zhandle_t* in_zh, int in_type, int in_state, const char* in_path);
  /// What the watcher records of an event it could not handle (short of memory): the state,
  /// which ends a wait for the session.
  void noteEventUnrecorded(int in_state) noexcept;

  static ZooLogLevel getZkLogLevel();

  static constexpr int SESSION_TIMEOUT_MS = 30000;
  static constexpr int MAX_RECORD_BYTES = 4096;

 private:
  void setError(const std::string& in_text);
  /// The callback that takes every line of the session about to open: to the client's log, at
  /// its level, when the log is written; nowhere otherwise. The library's process-wide level and
  /// stream stay the application's.
  static log_callback_fn chooseLogCallback();

  std::shared_ptr<zhandle_t> m_zh;
  clientid_t m_clientId;
  int m_zkState;
  std::string m_err;
  mutable std::mutex m_zkMutex;  // guards m_zkState, m_err and m_bConnecting
  std::condition_variable m_zkCv;
  bool m_bConnecting;
  std::string m_path;
};

/// Registered with the library; forwards to the ZookeeperClient given as context.
void watcherCallback(zhandle_t* in_zh, int in_type, int in_state, const char* in_path,
                     void* in_context);

}  // namespace Raziv

#endif  // RAZIV_ZOOKEEPERCLIENT_H
