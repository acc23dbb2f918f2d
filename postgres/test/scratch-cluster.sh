# shellcheck shell=bash disable=SC2034
# A throwaway PostgreSQL cluster with the extension installed, nothing written into the system's folders; sourced
# by the tests and by tools/run-postgres-benchmark.
#
# PostgreSQL finds its share and lib folders relative to the real path of its executable (as its own
# `make check` relies on), so the server runs from a scratch copy of its tree: the executables copied, the lib and
# share trees linked file by file, and the extension installed into it with `cmake --install` and DESTDIR. The
# cluster listens on a socket in the scratch folder only, and runs as the postgres user when this runs as root
# (the server refuses to run as root; CI runs as root).
#
# scratch_cluster_start WORK BUILD_DIR PG_BINDIR INSTALL_LIBDIR INSTALL_EXTDIR [NAME=VALUE...]
#   makes the tree and the cluster under WORK (an empty folder) and starts the server with the NAME=VALUEs in its
#   environment (and the lines of scratch_extra_conf, if set, in postgresql.conf); sets PGHOST, PGPORT and
#   PGUSER, and scratch_module (the installed qxenvelope.so).
# scratch_cluster_stop
#   stops it (the caller removes WORK).

scratch_as_server() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

scratch_cluster_start() {
  local work=$1 build=$2 pg_bindir=$3 install_libdir=$4 install_extdir=$5
  shift 5
  local pg_config=$pg_bindir/pg_config
  [[ -x $pg_config ]] || pg_config=pg_config
  local pkglibdir sharedir f
  pkglibdir=$("$pg_config" --pkglibdir)
  sharedir=$("$pg_config" --sharedir)
  local tree=$work/tree
  chmod 0755 "$work"
  DESTDIR=$work/staging cmake --install "$build" --component postgres >/dev/null
  mkdir -p "$tree$pg_bindir" "$tree$pkglibdir" "$tree$sharedir/extension"
  cp "$pg_bindir/postgres" "$pg_bindir/initdb" "$pg_bindir/pg_ctl" "$tree$pg_bindir/"
  for f in "$pkglibdir"/*; do ln -s "$f" "$tree$pkglibdir/"; done
  for f in "$sharedir"/*; do [[ $(basename "$f") == extension ]] || ln -s "$f" "$tree$sharedir/"; done
  for f in "$sharedir"/extension/*; do ln -s "$f" "$tree$sharedir/extension/"; done
  cp "$work/staging$install_libdir/qxenvelope.so" "$tree$pkglibdir/"
  cp "$work/staging$install_extdir"/qxenvelope.control "$work/staging$install_extdir"/qxenvelope--*.sql \
    "$tree$sharedir/extension/"
  scratch_module=$tree$pkglibdir/qxenvelope.so

  scratch_pg_ctl=$tree$pg_bindir/pg_ctl
  scratch_data=$work/data
  local socket=$work/socket
  mkdir -p "$scratch_data" "$socket" "$work/log"
  if [[ $(id -u) -eq 0 ]]; then chown postgres: "$scratch_data" "$socket" "$work/log"; fi
  scratch_as_server "$tree$pg_bindir/initdb" -D "$scratch_data" -U postgres --auth=trust -E UTF8 --locale=C \
    --no-sync >/dev/null
  cat >>"$scratch_data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$socket'
max_worker_processes = 8
max_parallel_workers = 8
fsync = off
${scratch_extra_conf:-}
CONF
  scratch_as_server env "$@" "$scratch_pg_ctl" -D "$scratch_data" -l "$work/log/server.log" -w start >/dev/null
  scratch_server_up=true
  export PGHOST=$socket PGPORT=5432 PGUSER=postgres
}

scratch_cluster_stop() {
  if [[ ${scratch_server_up:-false} == true ]]; then
    scratch_as_server "$scratch_pg_ctl" -D "$scratch_data" -m immediate stop >/dev/null 2>&1 || true
    scratch_server_up=false
  fi
}
