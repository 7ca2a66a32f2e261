#!/usr/bin/env python3
# End-to-end: why the database connection or a settings file failed reaches
# the system log once per reason, never with the password; the hourly log
# keeps its own line as before.
import os
import shutil
import socket

from harness import DB_HOST, DB_PASSWORD, Service, ServiceTest, address_candidates, main

CONNECT_FAILED = "Cannot connect to the database "


def silent_address():
    """A loopback address where no server listens on the database port."""
    for address in address_candidates(200, 250):
        with socket.socket() as s:
            s.settimeout(0.5)
            if s.connect_ex((address, 3306)) != 0:
                return address
    raise AssertionError("no silent loopback address")


class FailureReasons(ServiceTest):

    def prepared_service(self, host=DB_HOST, password=None):
        """The service in a fresh folder; password replaces the right one."""
        if self.service:
            self.service.stop()
            shutil.rmtree(self.service.dir)
        else:
            self.addCleanup(self._stop_service)
        self.service = svc = Service(self.work, self.scratch.name, host)
        if password is not None:
            config = os.path.join(svc.dir, "config.ini")
            with open(config, encoding="utf-8", newline="") as f:
                text = f.read()
            with open(config, "w", encoding="utf-8", newline="") as f:
                f.write(text.replace("DBSERVERLOGINPW=" + DB_PASSWORD, "DBSERVERLOGINPW=" + password))
        return svc

    def run_until_first_poll(self, svc, env=None):
        """Start-up check, cycle-length read and the first poll: three
        connects that fail for the same reason. Returns standard error (where
        a console run echoes the system log) and the hourly log."""
        svc.start(env=env)
        svc.wait_polls(1, timeout=60)
        self.stop_service()
        with open(svc.output, encoding="utf-8", errors="replace") as f:
            return f.read(), svc.log()

    def test_each_reason_once_and_never_the_password(self):
        wrong = "wrong-pw-7f3a9c"
        cases = [
            ("wrong password", wrong, DB_HOST, None, "Access denied for user 'tresk'"),
            ("unknown host", None, "no-such-host.invalid", None, "no-such-host.invalid"),
            ("server down", None, silent_address(), None, "Can't connect to server on"),
            ("no client library", None, DB_HOST,
             dict(os.environ, TRESK_MYSQL_CLIENT_LIB="/nonexistent/libmariadb.so.3"),
             "MySQL client library not found (/nonexistent/libmariadb.so.3: cannot open shared object file"),
        ]
        for what, password, host, env, reason in cases:
            with self.subTest(what):
                out, log = self.run_until_first_poll(self.prepared_service(host, password), env)
                lines = [l for l in out.splitlines() if CONNECT_FAILED in l]
                self.assertEqual(len(lines), 1, out)
                self.assertIn(reason, lines[0])
                self.assertIn(" as tresk: ", lines[0])
                for secret in (DB_PASSWORD, wrong):
                    self.assertNotIn(secret, out)
                    self.assertNotIn(secret, log)
                self.assertIn("> DB connection status check, DB connection failed(MYSQL)", log)

    def test_a_settings_file_that_cannot_be_read_or_written_says_why_once(self):
        svc = self.prepared_service()
        os.remove(os.path.join(svc.dir, "config.ini"))
        os.mkdir(os.path.join(svc.dir, "config.ini"))
        out, _ = self.run_until_first_poll(svc)
        name = os.path.join(svc.dir, "config.ini")
        self.assertEqual(out.count(name + " cannot be read (Is a directory); the defaults are used"), 1, out)
        self.assertEqual(out.count(name + " cannot be written (Is a directory)"), 1, out)


if __name__ == "__main__":
    main()
