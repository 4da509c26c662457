/*
 * Supplies the SQL script that creates and fills the sample tables. The statements depend on their
 * order, since one table is filled by a query on an earlier one. No CREATE checks for an existing
 * table, so the script needs a database that does not hold these tables yet.
 */
#include "testserver/SampleData.h"

namespace Raziv::TestServer {

// In all_types, row 1 holds ordinary values, rows 2 and 3 hold limits and empty values, and row 4
// is NULL apart from its id. The copy into required_types stops at id 3 because row 4 would break
// its NOT NULL columns. The numbers table runs from 1 to 250, with a NULL label on multiples of 7:
// n = 7 gives square 49, label NULL, half 3.5 and even 0. Employee 4 has no department, so an
// inner join with departments yields four of the five employees.
const std::string& sampleDataScript() {
  // Decimals keep at most 15 significant digits: SQLite holds them as doubles.
  // Dates and times are text, intervals ISO 8601 durations.
  static const std::string SCRIPT = R"sql(
CREATE TABLE all_types (
  id INT NOT NULL,
  tiny TINYINT,
  small SMALLINT,
  int_col INT,
  big BIGINT,
  f4 FLOAT4,
  f8 FLOAT8,
  dec9 DECIMAL(9,2),
  dec18 DECIMAL(18,4),
  dec28 DECIMAL(28,6),
  dec38 DECIMAL(38,10),
  name VARCHAR(40),
  bin VARBINARY(16),
  flag BOOLEAN,
  d DATE,
  t TIME,
  ts TIMESTAMP,
  iym "INTERVAL YEAR TO MONTH",
  ids "INTERVAL DAY TO SECOND",
  ival INTERVAL
);
INSERT INTO all_types VALUES
  (1, 1, 100, 1000, 10000000000, 1.5, 2.25, 123.45, 12345678.9012, 1234567.123456,
   12345.6789012345, 'alpha', X'00FF10', 1, '2021-03-07', '09:05:03.007',
   '2021-03-07 09:05:03.007', 'P1Y2M', 'P1DT1H2M3.004S', 'P1Y2M3DT4S'),
  (2, -128, -32768, -2147483648, -9223372036854775808, -0.25, -1e100, -0.05, -0.0001,
   -999999.999999, -0.0000000001, 'héllo wörld', X'', 0, '1969-12-31', '23:59:59.999',
   '1969-12-31 23:59:59', '-P1M', '-PT0.001S', 'P0D'),
  (3, 127, 32767, 2147483647, 9223372036854775807, 3.4e38, 1.7976931348623157e308,
   9999999.99, 99999999999.9999, 0, 12345678901.1234, '', X'DEADBEEF', 1, '2000-02-29',
   '00:00:00', '2000-02-29 12:00:00', 'P0M', 'P10D', '-P1Y'),
  (4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL);

CREATE TABLE required_types (
  id INT NOT NULL,
  tiny TINYINT NOT NULL,
  small SMALLINT NOT NULL,
  int_col INT NOT NULL,
  big BIGINT NOT NULL,
  f4 FLOAT4 NOT NULL,
  f8 FLOAT8 NOT NULL,
  dec9 DECIMAL(9,2) NOT NULL,
  dec18 DECIMAL(18,4) NOT NULL,
  dec28 DECIMAL(28,6) NOT NULL,
  dec38 DECIMAL(38,10) NOT NULL,
  name VARCHAR(40) NOT NULL,
  bin VARBINARY(16) NOT NULL,
  flag BOOLEAN NOT NULL,
  d DATE NOT NULL,
  t TIME NOT NULL,
  ts TIMESTAMP NOT NULL,
  iym "INTERVAL YEAR TO MONTH" NOT NULL,
  ids "INTERVAL DAY TO SECOND" NOT NULL,
  ival INTERVAL NOT NULL
);
INSERT INTO required_types SELECT * FROM all_types WHERE id < 4;

CREATE TABLE numbers (
  n INT NOT NULL,
  square BIGINT NOT NULL,
  label VARCHAR(20),
  half FLOAT8 NOT NULL,
  even BOOLEAN NOT NULL
);
INSERT INTO numbers
  WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 250)
  SELECT n, n * n, CASE WHEN n % 7 = 0 THEN NULL ELSE 'number ' || n END, n / 2.0, n % 2 = 0
  FROM seq;

CREATE TABLE departments (
  id INT NOT NULL PRIMARY KEY,
  name VARCHAR(30) NOT NULL
);
INSERT INTO departments VALUES (1, 'Engineering'), (2, 'Sales'), (3, 'Support');

CREATE TABLE employees (
  id INT NOT NULL PRIMARY KEY,
  name VARCHAR(50) NOT NULL,
  dept_id INT,
  salary DECIMAL(10,2),
  hired DATE
);
INSERT INTO employees VALUES
  (1, 'Ada Lovelace', 1, 120000.00, '2015-12-10'),
  (2, 'Grace Hopper', 1, 135000.50, '2012-12-09'),
  (3, 'Alan Turing', 2, 99000.00, '2018-06-23'),
  (4, 'Edsger Dijkstra', NULL, NULL, NULL),
  (5, 'Barbara Liskov', 3, 110500.25, '2020-11-07');

CREATE TABLE empty_table (
  id INT NOT NULL,
  name VARCHAR(10)
);
)sql";
  // The string is built on the first call and lives until the program ends, so callers may keep
  // the reference.
  return SCRIPT;
}

}  // namespace Raziv::TestServer
