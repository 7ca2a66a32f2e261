#!/usr/bin/env python3
# End-to-end: the metrics endpoint of setup.ini's METRICS_LISTEN, read
# directly over IPv4 and IPv6, held by slow clients, and scraped by a real
# Prometheus whose series follow the ports.
import http.client
import json
import signal
import os
import shutil
import socket
import subprocess
import threading
import time
import urllib.parse
import urllib.request

from harness import SOURCE, Service, ServiceTest, main, wait_until


def free_port(host="127.0.0.1"):
    with socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def request(port, method="GET", path="/metrics", headers=None, host="127.0.0.1", timeout=10):
    connection = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type"), response.read().decode()
    finally:
        connection.close()


def samples(text):
    """{'name{labels}': value} of an exposition text."""
    return {line.rsplit(" ", 1)[0]: float(line.rsplit(" ", 1)[1])
            for line in text.splitlines() if line and not line.startswith("#")}


class Metrics(ServiceTest):

    def start_with_metrics(self, ports, listen="127.0.0.1"):
        el = self.start_elements({"A": {"community": "public", "ports": ports}})
        self.inv.config(cycle=1, timeout_ms=300)
        self.inv.element("NE-A", "A", el.addresses["A"], ports=",".join(sorted(ports)))
        port = free_port("::1" if ":" in listen else "127.0.0.1")
        self.service = Service(self.work, self.scratch.name)
        self.addCleanup(self._stop_service)
        with open(os.path.join(self.service.dir, "setup.ini"), "w", newline="") as f:
            f.write("[SERVICE]\r\nMETRICS_LISTEN=%s:%d\r\n" % (listen, port))
        self.service.start()
        return el, port

    def test_a_bracketed_ipv6_address_is_served(self):
        self.inv.config(cycle=1, timeout_ms=300)
        # [::1] takes IPv6 loopback only; [::] every address, IPv4's too.
        cases = [("[::1]", ["::1"], ["127.0.0.1"]), ("[::]", ["::1", "127.0.0.1"], [])]
        for listen, served, refused in cases:
            with self.subTest(listen):
                port = free_port("::1")
                work = os.path.join(self.work, listen.strip("[]").replace(":", "c") or "any")
                os.makedirs(work)
                service = Service(work, self.scratch.name)
                with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
                    f.write("[SERVICE]\r\nMETRICS_LISTEN=%s:%d\r\n" % (listen, port))
                self.addCleanup(service.stop)
                service.start()

                def scraped():
                    try:
                        return request(port, host=served[0])[0] == 200
                    except OSError:
                        return False

                wait_until(scraped, 30, "a scrape on %s" % served[0])
                for host in served:
                    self.assertEqual(request(port, host=host)[0], 200, host)
                for host in refused:
                    with self.assertRaises(OSError, msg=host):
                        request(port, host=host)
                self.assertEqual(service.stop(), 0)

    def test_slow_clients_hold_up_neither_a_scrape_nor_the_endpoint(self):
        _, port = self.start_with_metrics({"1": 1})
        wait_until(lambda: self._answers(port), 30, "the endpoint to answer")

        # A client that never finishes its request is cut off after a few
        # seconds (the bound here is only what the test waits at most).
        idle = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.addCleanup(idle.close)
        idle.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
        try:
            self.assertEqual(idle.recv(4096), b"", "an unfinished request gets no answer")
        except ConnectionResetError:
            pass

        # Slow clients that keep sending a header line a second hold their
        # connections open; a real scrape beside 200 of them is still answered.
        stop = threading.Event()
        held = []
        self.addCleanup(lambda: [c.close() for c in held])
        for _ in range(200):
            c = socket.create_connection(("127.0.0.1", port), timeout=10)
            c.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
            held.append(c)

        def trickle():
            for n in range(60):
                if stop.wait(1):
                    return
                for c in held:
                    try:
                        c.sendall(b"X-%d: y\r\n" % n)
                    except OSError:
                        pass

        trickler = threading.Thread(target=trickle)
        trickler.start()
        self.addCleanup(trickler.join)
        self.addCleanup(stop.set)
        for _ in range(3):
            status, _, body = request(port, timeout=5)
            self.assertEqual(status, 200)
            self.assertIn("tresk_ports{", body)
        # The slow clients were held, not cut off, while the scrapes were answered.
        def still_held(c):
            c.setblocking(False)
            try:
                c.recv(1)
            except BlockingIOError:
                return True
            except OSError:
                return False
            return False

        held_open = sum(still_held(c) for c in held)
        self.assertGreater(held_open, 100)
        stop.set()
        self.stop_service()

    @staticmethod
    def _answers(port):
        try:
            return request(port)[0] == 200
        except OSError:
            return False

    def test_endpoint_serves_the_exposition_text_and_nothing_else(self):
        _, port = self.start_with_metrics({"1": 1, "2": 2})

        def polled():
            try:
                status, kind, body = request(port)
            except OSError:
                return None
            return (status, kind, body) if samples(body).get('tresk_ports{state="up"}') == 1 else None

        status, kind, body = wait_until(polled, 60, "a scrape after the first poll")
        self.assertEqual(status, 200)
        self.assertEqual(kind, "text/plain; version=0.0.4; charset=utf-8")
        values = samples(body)
        self.assertEqual(values['tresk_ports{state="down"}'], 1)
        self.assertEqual(values["tresk_database_up"], 1)
        self.assertEqual(values["tresk_snmp_gets_in_flight"], 0)
        self.assertGreater(values["tresk_poll_last_complete_timestamp_seconds"], 1.7e9)
        self.assertEqual(values["tresk_poll_cycle_seconds"], 1)
        self.assertGreaterEqual(values["tresk_events_written_total"], 1)
        self.assertIn("# TYPE tresk_database_errors_total counter\n", body)
        self.assertIn('tresk_database_errors_total{kind="connect"} 0\n', body)
        self.assertNotIn("tresk_group_", body)
        self.assertRegex(body, r'\ntresk_build_info\{version="[0-9][0-9.]*"\} 1\n')
        self.assertGreater(values["process_start_time_seconds"], 1.7e9)
        self.assertLessEqual(values["process_start_time_seconds"], values["tresk_poll_last_complete_timestamp_seconds"])
        self.assertGreaterEqual(values["tresk_polls_total"], 1)

        cases = [("GET", "/", {}, 404), ("GET", "/metrics/x", {}, 404), ("POST", "/metrics", {}, 405),
                 ("GET", "/metrics", {"X-Padding": "x" * 20000}, None)]
        for method, path, headers, expected in cases:
            with self.subTest(method=method, path=path):
                try:
                    status, _, _ = request(port, method, path, headers)
                except (OSError, http.client.HTTPException):
                    status = None  # a request over the size limit may just be cut off
                if expected is None:
                    self.assertNotEqual(status, 200)
                else:
                    self.assertEqual(status, expected)
        self.assertEqual(request(port)[0], 200, "still serving after the refused requests")
        self.stop_service()

    def start_prometheus(self, port):
        """A real Prometheus scraping the service every second with the
        project's alert rules; returns its query function."""
        prometheus = shutil.which("prometheus")
        self.assertIsNotNone(prometheus, "Debian's prometheus package is needed (scripts/packages/build.txt)")
        web = free_port()
        config = os.path.join(self.work, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "rule_files:\n  - %s\n"
                    "scrape_configs:\n  - job_name: tresk\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n"
                    % (os.path.join(SOURCE, "packaging", "prometheus", "tresk_alerts.yml"), port))
        with open(os.path.join(self.work, "prometheus.out"), "wb") as out:
            server = subprocess.Popen(
                [prometheus, "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(self.work, "tsdb"),
                 "--web.listen-address=127.0.0.1:%d" % web], stdout=out, stderr=subprocess.STDOUT)
        self.addCleanup(server.wait, 30)
        self.addCleanup(server.terminate)

        def query(expression):
            url = "http://127.0.0.1:%d/api/v1/query?%s" % (web, urllib.parse.urlencode({"query": expression}))
            try:
                with urllib.request.urlopen(url, timeout=5) as response:
                    result = json.load(response)["data"]["result"]
            except OSError:
                return None
            return float(result[0]["value"][1]) if result else None
        return query

    def test_prometheus_scrapes_and_the_series_follow_the_ports(self):
        el, port = self.start_with_metrics({"1": 1, "2": 1})
        query = self.start_prometheus(port)

        wait_until(lambda: query('tresk_ports{state="up"}') == 2, 90, "two ports up in Prometheus", 0.5)
        self.assertEqual(query('up{job="tresk"}'), 1)
        self.assertEqual(query('tresk_ports{state="down"}'), 0)
        written = query("tresk_events_written_total")

        el.set_ports("A", {"1": 2, "2": 2})
        wait_until(lambda: query('tresk_ports{state="down"}') == 2, 60, "two ports down in Prometheus", 0.5)
        self.assertEqual(query('tresk_ports{state="up"}'), 0)
        wait_until(lambda: query("tresk_events_written_total") >= written + 2, 30, "the two events counted", 0.5)
        self.stop_service()

    def test_prometheus_fires_the_events_refused_and_the_stalled_alerts(self):
        el, port = self.start_with_metrics({"1": 1, "2": 1})
        query = self.start_prometheus(port)
        firing = lambda name: query('ALERTS{alertname="%s",alertstate="firing"}' % name) == 1
        wait_until(lambda: query('tresk_ports{state="up"}') == 2, 90, "two ports up in Prometheus", 0.5)

        # The event table refuses inserts; the ports change: one alert.
        self.db.run("CREATE TRIGGER refuse_events BEFORE INSERT ON TB_LOG FOR EACH ROW "
                    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'events refused'")
        el.set_ports("A", {"1": 2, "2": 2})
        wait_until(lambda: firing("TreskEventsNotStored"), 90, "TreskEventsNotStored firing", 0.5)
        self.assertFalse(firing("TreskDatabaseUnreachable"))
        self.assertFalse(firing("TreskPollerStalled"))
        self.db.run("DROP TRIGGER refuse_events")

        # Frozen: its series go stale, and the stall alert fires alone.
        self.service.proc.send_signal(signal.SIGSTOP)
        self.addCleanup(self.service.proc.send_signal, signal.SIGCONT)
        frozen = time.monotonic()
        wait_until(lambda: firing("TreskPollerStalled"), 150, "TreskPollerStalled firing", 0.5)
        print("stall alert fired %.0f s after SIGSTOP" % (time.monotonic() - frozen))
        self.assertFalse(firing("TreskDatabaseUnreachable"))
        self.service.proc.send_signal(signal.SIGCONT)
        self.stop_service()


if __name__ == "__main__":
    main()
