#!/usr/bin/perl
# DBD::ODBC's ping through unixODBC, by DSN: alive on a live connection, dead once the server is
# gone and a query failed. The test kills the server when this prints "killing" and answers
# with a line on stdin.
use strict;
use warnings;
use DBI;

$| = 1;
my ($dsn) = @ARGV;
my $failures = 0;
sub check {
    my ($ok, $what) = @_;
    print(($ok ? "ok" : "not ok"), " - $what\n");
    $failures++ unless $ok;
}

my $dbh = DBI->connect("dbi:ODBC:DSN=$dsn", undef, undef,
                       { RaiseError => 0, PrintError => 0, AutoCommit => 1 })
    or die "connect failed: $DBI::errstr\n";
check($dbh->ping, "a live connection pings alive");

print "killing\n";
<STDIN>;
my $rows = $dbh->selectall_arrayref("SELECT n FROM numbers");
check(!defined $rows, "a query after the server is gone fails");
check(($DBI::state // '') eq '08S01', "with 08S01 (got " . ($DBI::state // '') . ")");
check(!$dbh->ping, "the dead connection pings dead");
check(!$dbh->ping, "and again");
exit($failures ? 1 : 0);
