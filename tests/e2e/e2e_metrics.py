#!/usr/bin/env python3
# End-to-end: the metrics endpoint of setup.ini's METRICS_LISTEN, read
# directly and scraped by a real Prometheus whose series follow the ports.
import http.client
import json
import os
import shutil
import socket
import subprocess
import urllib.parse
import urllib.request

from harness import SOURCE, Service, ServiceTest, main, wait_until


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, method="GET", path="/metrics", headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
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

    def start_with_metrics(self, ports):
        el = self.start_elements({"A": {"community": "public", "ports": ports}})
        self.inv.config(cycle=1, timeout_ms=300)
        self.inv.element("NE-A", "A", el.addresses["A"], ports=",".join(sorted(ports)))
        port = free_port()
        self.service = Service(self.work, self.scratch.name)
        self.addCleanup(self._stop_service)
        with open(os.path.join(self.service.dir, "setup.ini"), "w", newline="") as f:
            f.write("[SERVICE]\r\nMETRICS_LISTEN=127.0.0.1:%d\r\n" % port)
        self.service.start()
        return el, port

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

    def test_prometheus_scrapes_and_the_series_follow_the_ports(self):
        prometheus = shutil.which("prometheus")
        self.assertIsNotNone(prometheus, "Debian's prometheus package is needed (scripts/packages/build.txt)")
        el, port = self.start_with_metrics({"1": 1, "2": 1})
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

        wait_until(lambda: query('tresk_ports{state="up"}') == 2, 90, "two ports up in Prometheus", 0.5)
        self.assertEqual(query('up{job="tresk"}'), 1)
        self.assertEqual(query('tresk_ports{state="down"}'), 0)
        written = query("tresk_events_written_total")

        el.set_ports("A", {"1": 2, "2": 2})
        wait_until(lambda: query('tresk_ports{state="down"}') == 2, 60, "two ports down in Prometheus", 0.5)
        self.assertEqual(query('tresk_ports{state="up"}'), 0)
        wait_until(lambda: query("tresk_events_written_total") >= written + 2, 30, "the two events counted", 0.5)
        self.stop_service()


if __name__ == "__main__":
    main()
