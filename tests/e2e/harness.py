# End-to-end harness: a scratch database on the private MariaDB, scripted SNMP
# elements, and the real service executable in console mode in a temp folder.
"""Pieces shared by the end-to-end tests.

Everything a test starts is stopped by the test's cleanup; every wait is
bounded. The database password reaches the mariadb client through a defaults
file and the service through its config.ini (mode 0600), never through argv.
"""

import glob
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("TRESK_SOURCE", os.path.abspath(os.path.join(HERE, "..", "..")))
AGENT = os.path.join(SOURCE, "tests", "agents", "snmp_element.py")
DB_HOST = os.environ.get("TRESK_DB_HOST", "127.0.47.1")
DB_USER = "tresk"
DB_PASSWORD = os.environ.get("TRESK_DB_PASSWORD", "tresk-test-pw")
# A Windows build runs under an emulator ("wine"); its log and the communities
# it sends are in the ANSI code page that the emulator was given, and Ctrl+C is
# its console stop.
LAUNCHER = os.environ.get("TRESK_EXE_LAUNCHER", "").split()
LOG_ENCODING = os.environ.get("TRESK_LOG_ENCODING", "utf-8")
STOP_SIGNAL = signal.SIGINT if LAUNCHER else signal.SIGTERM


def lit(value):
    """A value as an SQL literal for the test's own inventory statements."""
    if value is None:
        return "NULL"
    if isinstance(value, int):
        return str(value)
    return "'" + value.replace("\\", "\\\\").replace("'", "\\'") + "'"


def wait_until(predicate, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(interval)
    raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))


class Db:
    """The mariadb command-line client on one database."""

    def __init__(self, workdir, database=None, host=DB_HOST):
        self.database = database
        self.defaults = os.path.join(workdir, "client.cnf")
        fd = os.open(self.defaults, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("[client]\nhost=%s\nport=3306\nuser=%s\npassword=%s\n"
                    "default-character-set=utf8mb4\n" % (host, DB_USER, DB_PASSWORD))

    def run(self, text, database=None, check=True):
        cmd = ["mariadb", "--defaults-extra-file=" + self.defaults, "--batch",
               "--skip-column-names", "--raw", "--connect-timeout=5"]
        db = database or self.database
        if db:
            cmd.append(db)
        proc = subprocess.run(cmd, input=text.encode("utf-8"), capture_output=True, timeout=60)
        if check and proc.returncode != 0:
            raise AssertionError("SQL failed: %s\n%s" % (text[:300], proc.stderr.decode("utf-8", "replace")))
        return proc

    def rows(self, text):
        out = self.run(text).stdout.decode("utf-8")
        return [tuple(None if f == "NULL" else f for f in line.split("\t"))
                for line in out.splitlines()]

    def reachable(self):
        try:
            return self.run("SELECT 1", check=False).returncode == 0
        except (OSError, subprocess.TimeoutExpired):
            return False


class ScratchDatabase:
    """A database of our own with the service's schema, dropped at the end."""

    def __init__(self, workdir):
        self.name = "tresk_t_e2e_%d_%s" % (os.getpid(), secrets.token_hex(3))
        self.db = Db(workdir)
        with open(os.path.join(SOURCE, "db", "schema.sql"), encoding="utf-8") as f:
            schema = f.read()
        self.db.run("CREATE DATABASE `%s` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin" % self.name)
        self.db.database = self.name
        self.db.run(schema)

    def drop(self):
        self.db.run("DROP DATABASE IF EXISTS `%s`" % self.name, database="mysql", check=False)


class Inventory:
    """Writes the inventory and configuration rows that the service reads."""

    def __init__(self, db):
        self.db = db

    def config(self, cycle=1, timeout_ms=300):
        self.db.run("DELETE FROM tb_alarm_configuration_info;"
                    "INSERT INTO tb_alarm_configuration_info VALUES (%d, %d)" % (cycle, timeout_ms))

    def element(self, ident, name, address, community="public", ports="1", kind="0008",
                visible="Y", firmware=None, oid_value=None, oid_flag=None,
                machine_rows=1, snmp_row=True):
        sql = ["INSERT INTO TB_MGOBJ_INFO VALUES (%s, %s, 'ROOT', %s, %s)"
               % (lit(ident), lit(name), lit(visible), lit(kind))]
        for _ in range(machine_rows):
            sql.append("INSERT INTO TB_MGMACHINE_INFO VALUES (%s, %s, %s)"
                       % (lit(ident), lit(address), lit(firmware)))
        if snmp_row:
            sql.append("INSERT INTO TB_SNMPMACHINE_INFO VALUES (%s, %s, %s, %s, %s)"
                       % (lit(ident), lit(community), lit(ports), lit(oid_value), lit(oid_flag)))
        self.db.run(";".join(sql))

    def set_ports(self, ident, ports):
        self.db.run("UPDATE TB_SNMPMACHINE_INFO SET NO_PORT = %s WHERE ID_MGOBJ = %s" % (lit(ports), lit(ident)))

    def events(self, ident=None):
        where = " WHERE ID_MGOBJ = %s" % lit(ident) if ident else ""
        return self.db.rows("SELECT ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE FROM TB_LOG%s ORDER BY NO_SEQ" % where)

    def states(self):
        """{(id, port): (state, address, DT_TIME)}"""
        rows = self.db.rows("SELECT ID_MGOBJ, NO_PORT, NO_STATE, NO_IPADDR, DT_TIME FROM TB_SNMP_PORT_INFO")
        return {(r[0], r[1]): (r[2], r[3], r[4]) for r in rows}

    def state_rows(self, ident, port):
        return self.db.rows("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = %s AND NO_PORT = %s"
                            % (lit(ident), lit(port)))[0][0]


class Elements:
    """One agent process hosting named elements; states change by state file."""

    def __init__(self, workdir, elements, address_range="127.0.0.100-127.0.0.199", seed=None):
        self.dir = workdir
        self.state_path = os.path.join(workdir, "elements.json")
        self.record_path = os.path.join(workdir, "requests.jsonl")
        ready = os.path.join(workdir, "elements.ready")
        self.elements = elements
        self._write()
        self.proc = subprocess.Popen([sys.executable, AGENT, "--state", self.state_path, "--ready", ready,
                                      "--record", self.record_path, "--range", address_range,
                                      "--max-seconds", "600", "--encoding", LOG_ENCODING,
                                      *(["--seed", str(seed)] if seed is not None else [])])
        wait_until(lambda: os.path.exists(ready) or self.proc.poll() is not None, 20, "the elements to bind")
        if self.proc.poll() is not None:
            raise AssertionError("the element host ended at start")
        with open(ready, encoding="utf-8") as f:
            self.addresses = json.load(f)

    def _write(self):
        tmp = self.state_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"elements": self.elements}, f, ensure_ascii=False)
        os.replace(tmp, self.state_path)

    def set_ports(self, name, ports):
        self.elements[name]["ports"] = ports
        self._write()

    def set(self, name, **fields):
        self.elements[name].update(fields)
        self._write()

    def requests(self, name=None):
        if not os.path.exists(self.record_path):
            return []
        with open(self.record_path, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f if line.endswith("\n")]
        return [r for r in lines if name is None or r["element"] == name]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Service:
    """The service executable, copied into a folder of its own, in console mode."""

    def __init__(self, workdir, database, db_host=DB_HOST):
        exe = os.environ["TRESK_EXE"]
        self.dir = os.path.join(workdir, "service")
        os.makedirs(self.dir)
        self.exe = os.path.join(self.dir, os.path.basename(exe))
        shutil.copy2(exe, self.exe)
        fd = os.open(os.path.join(self.dir, "config.ini"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", newline="") as f:
            f.write("[DBCONF]\r\nDBSERVERIP=%s\r\nDBSERVERNAME=%s\r\nDBSERVERLOGINID=%s\r\n"
                    "DBSERVERLOGINPW=%s\r\n[PORT]\r\nEAST=13\r\nWEST=14\r\n"
                    % (db_host, database, DB_USER, DB_PASSWORD))
        self.proc = None
        self.output = os.path.join(workdir, "service.out")

    def start(self, args=("-CONSOLE",), env=None):
        """env: the whole environment of the run (None: the test's own)."""
        with open(self.output, "wb") as out:
            self.proc = subprocess.Popen([*LAUNCHER, self.exe, *args], cwd=self.dir, stdout=out,
                                         stderr=subprocess.STDOUT, env=env)

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return self.proc.returncode if self.proc else None
        self.proc.send_signal(STOP_SIGNAL)
        try:
            return self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the service did not stop within 60 s of %s" % STOP_SIGNAL.name)

    def log(self):
        text = []
        for name in sorted(glob.glob(os.path.join(self.dir, "log", "**", "*.log"), recursive=True)):
            with open(name, "rb") as f:
                text.append(f.read().decode(LOG_ENCODING, "replace"))
        return "".join(text).replace("\r\n", "\n")

    def log_lines(self):
        return self.log().split("\n")

    def polls(self):
        return self.log().count(" ServiceExecute  ")

    def wait_polls(self, count, timeout=60):
        """Waits until `count` more polls have started than now; with 2 one
        whole poll ran after the call, seeing every change made before it."""
        target = self.polls() + count

        def done():
            if self.proc.poll() is not None:
                raise AssertionError("the service ended early:\n" + self.tail())
            return self.polls() >= target

        wait_until(done, timeout, "%d more polls" % count)

    def tail(self, lines=30):
        return "\n".join(self.log_lines()[-lines:])


class ServiceTest(unittest.TestCase):
    """Base: a work folder, a scratch database and cleanup of all started."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tresk-e2e-")
        if os.environ.get("TRESK_E2E_KEEP"):
            print("work folder kept: " + self.work)
        else:
            self.addCleanup(shutil.rmtree, self.work, True)
        self.scratch = ScratchDatabase(self.work)
        self.addCleanup(self.scratch.drop)
        self.db = self.scratch.db
        self.inv = Inventory(self.db)
        self.service = None

    def start_elements(self, elements):
        el = Elements(self.work, elements)
        self.addCleanup(el.stop)
        return el

    def start_service(self, db_host=DB_HOST, args=("-CONSOLE",), env=None):
        self.service = Service(self.work, self.scratch.name, db_host)
        self.addCleanup(self._stop_service)
        self.service.start(args, env)
        return self.service

    def _stop_service(self):
        if self.service:
            self.service.stop()

    def stop_service(self):
        code = self.service.stop()
        self.assertEqual(code, 0, "exit status of the console run")
        return code


def main():
    """unittest main; exits with the skip code for ctest when the executable
    or the private database server is missing."""
    exe = os.environ.get("TRESK_EXE")
    if not exe or not os.path.exists(exe):
        print("SKIP: the service executable is not built (TRESK_EXE)")
        sys.exit(SKIP)
    probe = tempfile.mkdtemp(prefix="tresk-e2e-probe-")
    try:
        if not Db(probe).reachable():
            # The full test run starts the server: missing there, it is a fault.
            if os.environ.get("TRESK_TEST_DB_REQUIRED") == "1":
                print("FAIL: the private MariaDB on %s is not reachable" % DB_HOST)
                sys.exit(1)
            print("SKIP: the private MariaDB on %s is not running (scripts/mariadb.sh start)" % DB_HOST)
            sys.exit(SKIP)
    finally:
        shutil.rmtree(probe, True)
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    sys.exit(0 if result.wasSuccessful() else 1)


class TcpProxy:
    """A stand-in address for the database server that can be cut off and
    restored: 'stopped' closes every open link and refuses new ones."""

    def __init__(self, listen_candidates, target, port=3306):
        self.target = target
        self.port = port
        self.links = []
        self.lock = threading.Lock()
        self.listener = None
        for address in listen_candidates:
            try:
                self._listen(address)
                self.address = address
                break
            except OSError:
                continue
        else:
            raise AssertionError("no free address for the database proxy")

    def _listen(self, address):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((address, self.port))
        except OSError:
            s.close()
            raise
        s.listen(64)
        self.listener = s
        threading.Thread(target=self._accept, args=(s,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection((self.target, self.port), timeout=5)
                server.settimeout(None)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.links += [client, server]
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    @staticmethod
    def _pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def stop(self):
        if self.listener:
            self.listener.close()
            self.listener = None
        with self.lock:
            links, self.links = self.links, []
        for s in links:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def start(self):
        self._listen(self.address)


def address_candidates(first=100, last=199):
    """Loopback addresses for the test's own listeners, in a random order so
    that parallel tests rarely try the same one first."""
    candidates = ["127.0.0.%d" % n for n in range(first, last + 1)]
    secrets.SystemRandom().shuffle(candidates)
    return candidates
