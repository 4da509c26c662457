#!/usr/bin/env bash
# A throwaway MIT Kerberos realm for the security tests, on 127.0.0.1 only.
#
# Usage: kdc-fixture.sh <port>
#
# Creates a realm database, a user and a service principal with keytabs, starts krb5kdc on the
# given port, obtains the user's tickets and prints the environment the tests need
# (NAME=VALUE lines), then "READY". It then waits until its standard input closes (the test
# process ended, however it ended) or five minutes pass, stops the KDC and removes everything.
# Any failure before "READY" prints "FAILED: <reason>" and exits non-zero after cleaning up.
set -u

port=${1:?port}
realm=QUARN.TEST
user=quarnuser
service=raziv/localhost

dir=$(mktemp -d "${TMPDIR:-/tmp}/quarn-kdc.XXXXXX") || { echo "FAILED: mktemp"; exit 1; }
kdc_pid=

cleanup() {
  if [ -n "$kdc_pid" ]; then
    kill "$kdc_pid" 2>/dev/null
    wait "$kdc_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE

fail() {
  echo "FAILED: $*"
  [ -f "$dir/setup.log" ] && sed 's/^/  /' "$dir/setup.log" >&2
  exit 1
}

cat >"$dir/krb5.conf" <<CONF
[libdefaults]
  default_realm = $realm
  dns_lookup_kdc = false
  dns_lookup_realm = false
  dns_canonicalize_hostname = false
  rdns = false
  udp_preference_limit = 1
  default_ccache_name = FILE:$dir/ccache
  default_keytab_name = FILE:$dir/service.keytab
[realms]
  $realm = {
    kdc = 127.0.0.1:$port
  }
[domain_realm]
  localhost = $realm
CONF

cat >"$dir/kdc.conf" <<CONF
[kdcdefaults]
  kdc_listen = 127.0.0.1:$port
  kdc_tcp_listen = 127.0.0.1:$port
[realms]
  $realm = {
    database_name = $dir/principal
    key_stash_file = $dir/stash
    acl_file = $dir/kadm5.acl
    max_life = 1h
    supported_enctypes = aes256-cts-hmac-sha1-96:normal
  }
[logging]
  kdc = FILE:$dir/kdc.log
CONF
: >"$dir/kadm5.acl"

export KRB5_CONFIG="$dir/krb5.conf"
export KRB5_KDC_PROFILE="$dir/kdc.conf"
export KRB5CCNAME="FILE:$dir/ccache"
export KRB5_KTNAME="FILE:$dir/service.keytab"

run() { timeout 30 "$@" >>"$dir/setup.log" 2>&1 || fail "$*"; }

# The master password only protects a database that lives for one test.
run kdb5_util create -s -r "$realm" -P "throwaway-$$-$RANDOM"
run kadmin.local -r "$realm" -q "addprinc -randkey $user@$realm"
run kadmin.local -r "$realm" -q "addprinc -randkey $service@$realm"
run kadmin.local -r "$realm" -q "ktadd -k $dir/client.keytab $user@$realm"
run kadmin.local -r "$realm" -q "ktadd -k $dir/service.keytab $service@$realm"

# Bounded even if this script is killed before it can stop the KDC.
timeout 600 krb5kdc -n -r "$realm" >>"$dir/setup.log" 2>&1 &
kdc_pid=$!

# Ready once the KDC issues the user's tickets; a KDC that exits (port taken) fails at once.
for _ in $(seq 1 100); do
  if ! kill -0 "$kdc_pid" 2>/dev/null; then
    wait "$kdc_pid" 2>/dev/null
    kdc_pid=
    fail "krb5kdc exited"
  fi
  if timeout 10 kinit -k -t "$dir/client.keytab" "$user@$realm" >>"$dir/setup.log" 2>&1; then
    echo "KRB5_CONFIG=$KRB5_CONFIG"
    echo "KRB5_KDC_PROFILE=$KRB5_KDC_PROFILE"
    echo "KRB5CCNAME=$KRB5CCNAME"
    echo "KRB5_KTNAME=$KRB5_KTNAME"
    echo "KRB5RCACHEDIR=$dir"
    echo "QUARN_TEST_REALM=$realm"
    echo "QUARN_TEST_USER=$user@$realm"
    echo "QUARN_TEST_SERVICE=$service@$realm"
    echo "READY"
    # Hold the realm until the test process closes our standard input.
    while read -r -t 300 _; do :; done
    exit 0
  fi
  sleep 0.05
done
fail "krb5kdc did not answer"
