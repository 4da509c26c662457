#!/usr/bin/perl
# DBD::ODBC's ping through unixODBC, by DSN: alive on a live connection, dead once the server is
# gone and a query failed. The test kills the server when this prints "killing" and answers
# with a line on stdin.
use strict;
use warnings;
use DBI;
use FindBin;
use lib $FindBin::Bin;
use DbdOdbcScript;

$| = 1;
my ($dsn) = @ARGV;
my $dbh = connect_by_dsn($dsn);
check($dbh->ping, "a live connection pings alive");

print "killing\n";
<STDIN>;
my $rows = $dbh->selectall_arrayref("SELECT n FROM numbers");
check(!defined $rows, "a query after the server is gone fails");
check(($DBI::state // '') eq '08S01', "with 08S01 (got " . ($DBI::state // '') . ")");
check(!$dbh->ping, "the dead connection pings dead");
check(!$dbh->ping, "and again");
finish();
