#!/usr/bin/perl
# DBD::ODBC through unixODBC against the test server: connect by DSN, prepare, execute, fetch,
# and a SQL error that leaves the connection usable. The expected rows come as JSON on stdin.
use strict;
use warnings;
use DBI;
use FindBin;
use JSON::PP;
use lib $FindBin::Bin;
use DbdOdbcScript;

my ($dsn) = @ARGV;
my $expected = decode_json(do { local $/; <STDIN> });

my $dbh = connect_by_dsn($dsn);

my $sth = $dbh->prepare("SELECT n, label FROM numbers WHERE n <= 10 ORDER BY n");
check($sth && $sth->execute, "prepare and execute") or die $DBI::errstr;
my $rows = $sth->fetchall_arrayref;
# Compared as text: DBD::ODBC hands numbers back as strings.
sub flat { join "\n", map { join "|", map { $_ // "NULL" } @$_ } @{$_[0]} }
check(flat($rows) eq flat($expected), "rows equal SQLite's")
    or print STDERR "got:\n", flat($rows), "\nexpected:\n", flat($expected), "\n";

my $bad = $dbh->prepare("SELECT * FROM no_such_table");
my $executed = $bad && $bad->execute;
check(!$executed, "a SQL error fails");
check(($DBI::state // '') eq 'HY000', "its SQLSTATE is HY000 (got " . ($DBI::state // '') . ")");
check(($DBI::errstr // '') =~ /no_such_table/, "its text names the table");

my ($count) = $dbh->selectrow_array("SELECT COUNT(*) FROM numbers");
check(defined $count && $count == 250, "the connection stays usable");
$dbh->disconnect;
finish();
