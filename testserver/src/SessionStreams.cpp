// The members of Session that serve the streams of running queries.
#include <algorithm>
#include <chrono>

#include "ServerCore.h"
#include "Session.h"

namespace Raziv::TestServer {

std::optional<Fault> Session::currentFault() {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  return m_fault;
}

bool Session::sendStreamFrame(const OutboundFrame& in_frame, const std::optional<Fault>& in_fault) {
  // A stream follows the request's first answer, so after a truncated one nothing more goes
  // out either: the client must be left waiting for the missing byte.
  if (in_fault &&
      (in_fault->kind == FaultKind::NO_REPLY || in_fault->kind == FaultKind::TRUNCATED)) {
    return state() != SessionState::CLOSING;
  }
  std::lock_guard<std::mutex> lock(m_writeMutex);
  return writeFrameBytes(in_frame, encodeFrame(in_frame), in_fault ? in_fault->bytesPerWrite : 0);
}

void Session::spawn(std::function<void()> in_task) {
  std::lock_guard<std::mutex> lock(m_tasksMutex);
  // Streams that have ended are joined here, so that a long connection does not keep them.
  for (auto it = m_tasks.begin(); it != m_tasks.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = m_tasks.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, task = std::move(in_task), done] {
    m_core.runThreadStart();
    task();
    done->store(true);
  });
  m_tasks.push_back(Task{std::move(thread), std::move(done)});
}

void Session::endStreams() {
  // Writes fail from now on and every wait returns, so each stream ends promptly.
  m_transport->shutdown();
  m_streamHub->close();
  std::list<Task> tasks;
  {
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    tasks.swap(m_tasks);
  }
  for (Task& task : tasks) {
    task.thread.join();
  }
}

}  // namespace Raziv::TestServer
