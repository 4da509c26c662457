// The data the test server loads when no other script is given.
//
// Tables:
//   all_types       one column of every type the server sends, nullable, with a row of NULLs
//   required_types  the same types declared NOT NULL
//   numbers         250 rows (n 1..250), enough for several batches of the default size
//   departments, employees   a small pair of tables to join
//   empty_table     no rows
#pragma once

#include <string>

namespace Raziv::TestServer {

const std::string& sampleDataScript();

}  // namespace Raziv::TestServer
