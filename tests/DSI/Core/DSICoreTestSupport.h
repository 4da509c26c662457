// A temporary settings file named by QUARNINI, with LogPath in the same temporary directory,
// and a DSI driver and environment that a driver layer would derive.
#ifndef QUARN_TESTS_DSI_CORE_DSICORETESTSUPPORT_H
#define QUARN_TESTS_DSI_CORE_DSICORETESTSUPPORT_H

#include "DSI/DSIDriver.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/IConnection.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace DSICoreTest {

using Quarn::Support::quarn_wstring;

class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/dsicore-XXXXXX";
    m_path = std::string(mkdtemp(pattern)) + "/";
  }
  ~TempDir() {
    for (const std::string& name : Files())
      unlink((m_path + name).c_str());
    rmdir(m_path.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }

  void Write(const std::string& in_name, const std::string& in_text) const {
    std::ofstream(m_path + in_name) << in_text;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* directory = opendir(m_path.c_str())) {
      while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (("." != name) && (".." != name))
          names.push_back(name);
      }
      closedir(directory);
    }
    return names;
  }

private:
  std::string m_path;
};

// Writes quarn.ini with the lines in its "Driver" section (and LogPath in the directory), points
// QUARNINI at it and makes the next read load it. Call it while no message source exists: the
// reader drops every listener.
inline void UseSettings(const TempDir& in_directory, const std::string& in_lines) {
  in_directory.Write("quarn.ini",
                     "[Driver]\nLogPath=" + in_directory.Path() + "\n" + in_lines + "\n");
  setenv("QUARNINI", (in_directory.Path() + "quarn.ini").c_str(), 1);
  Quarn::Support::QuarnSettingReader::Finalize();
  Quarn::Support::QuarnSettingReader::InitializeInstance(
      quarn_wstring("quarn.ini"), quarn_wstring("QUARNINI"), quarn_wstring("Driver"));
}

class TestEnvironment : public Quarn::DSI::DSIEnvironment {
public:
  explicit TestEnvironment(Quarn::DSI::IDriver* in_driver) : DSIEnvironment(in_driver) {}
  Quarn::Support::AutoPtr<Quarn::DSI::IConnection> CreateConnection() override {
    return Quarn::Support::AutoPtr<Quarn::DSI::IConnection>();
  }
};

class TestDriver : public Quarn::DSI::DSIDriver {
public:
  Quarn::Support::AutoPtr<Quarn::DSI::IEnvironment> CreateEnvironment() override {
    return Quarn::Support::AutoPtr<Quarn::DSI::IEnvironment>(new TestEnvironment(this));
  }
  using DSIDriver::SetDefaultDriverVersion;
};

struct ThrownError {
  bool m_thrown = false;
  Quarn::Support::DiagState m_state = Quarn::Support::DIAG_INVALID;
  std::int32_t m_component = 0;
  std::string m_key;
  std::vector<std::string> m_params;
};

template <typename Call>
ThrownError CatchError(Call in_call) {
  ThrownError result;
  try {
    in_call();
  } catch (const Quarn::Support::ErrorException& e) {
    result.m_thrown = true;
    result.m_state = e.GetStateKey();
    result.m_component = e.GetComponentId();
    result.m_key = e.GetMessageKeyOrText().GetAsUTF8();
    for (const quarn_wstring& param : e.GetMessageParams())
      result.m_params.push_back(param.GetAsUTF8());
  }
  return result;
}

}  // namespace DSICoreTest

#endif
