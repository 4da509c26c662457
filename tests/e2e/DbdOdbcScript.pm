# What the DBD::ODBC scripts share: checks printed one a line, "ok" or "not ok", a connection by
# DSN through unixODBC, and an exit status that says whether every check held.
package DbdOdbcScript;
use strict;
use warnings;
use DBI;
use Exporter 'import';

our @EXPORT = qw(check connect_by_dsn finish);

my $failures = 0;

sub check {
    my ($ok, $what) = @_;
    print(($ok ? "ok" : "not ok"), " - $what\n");
    $failures++ unless $ok;
}

# Connects by $dsn, with errors left to the checks; dies when the connect fails.
sub connect_by_dsn {
    my ($dsn) = @_;
    my $dbh = DBI->connect("dbi:ODBC:DSN=$dsn", undef, undef,
                           { RaiseError => 0, PrintError => 0, AutoCommit => 1 })
        or die "connect failed: $DBI::errstr\n";
    return $dbh;
}

# Exits 0 when every check held, else 1.
sub finish {
    exit($failures ? 1 : 0);
}

1;
