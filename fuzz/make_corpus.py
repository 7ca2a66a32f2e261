#!/usr/bin/env python3
"""Records real SNMP datagrams as fuzzing seeds: net-snmp's snmpd and client
tools talk through a relay on loopback that saves every datagram it carries.

Usage: fuzz/make_corpus.py OUTPUT_DIR
Community and passwords reach the tools through their own snmp.conf, never argv.
"""
import os
import random
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

USERS = [
    # name, auth, auth pass, priv, priv pass (made up for these seeds only)
    ("seedsha", "SHA", "seed-auth-pass-1", "AES", "seed-priv-pass-1"),
    ("seedmd5", "MD5", "seed-auth-pass-2", "DES", "seed-priv-pass-2"),
]


def free_endpoint():
    for _ in range(50):
        host = "127.0.0.%d" % random.randint(100, 140)
        port = random.randint(20000, 60000)
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind((host, port))
            return host, port
        except OSError:
            continue
        finally:
            probe.close()
    sys.exit("no free loopback endpoint")


class Relay(threading.Thread):
    """Forwards client datagrams to the agent and answers back, saving both."""

    def __init__(self, agent, out_dir):
        super().__init__(daemon=True)
        self.agent = agent
        self.out_dir = out_dir
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(free_endpoint())
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.label = "unnamed"
        self.count = 0
        self.client = None
        self.stop = False

    def save(self, direction, data):
        self.count += 1
        name = "%s-%02d-%s.bin" % (self.label, self.count, direction)
        with open(os.path.join(self.out_dir, name), "wb") as f:
            f.write(data)

    def run(self):
        deadline = time.time() + 120
        while not self.stop and time.time() < deadline:
            ready, _, _ = select.select([self.front, self.back], [], [], 0.1)
            for sock in ready:
                data, peer = sock.recvfrom(65536)
                if sock is self.front:
                    self.client = peer
                    self.save("sent", data)
                    if self.agent:
                        self.back.sendto(data, self.agent)
                elif self.client:
                    self.save("received", data)
                    self.front.sendto(data, self.client)


def main():
    out_dir = os.path.abspath(sys.argv[1])
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tresk-seeds-")
    agent = free_endpoint()
    conf = os.path.join(work, "snmpd.conf")
    with open(conf, "w") as f:
        f.write("agentAddress udp:%s:%d\n" % agent)
        f.write("dontLogTCPWrappersConnects yes\nrocommunity seedcomm\n")
        for name, auth, apass, priv, ppass in USERS:
            f.write("createUser %s %s %s %s %s\nrouser %s priv\n" % (name, auth, apass, priv, ppass, name))
        f.write("createUser seednoauth\nrouser seednoauth noauth\n")
    env = dict(os.environ, SNMP_PERSISTENT_DIR=os.path.join(work, "persist"), MIBS="",
               SNMPCONFPATH=work)
    log = open(os.path.join(work, "snmpd.log"), "w")
    daemon = subprocess.Popen(["/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", conf], env=env,
                              stdout=log, stderr=subprocess.STDOUT)
    try:
        time.sleep(1.0)
        relay = Relay(agent, out_dir)
        relay.start()
        target = "udp:%s:%d" % relay.front.getsockname()

        def run(label, client_conf, tool, *args):
            relay.label = label
            relay.count = 0
            with open(os.path.join(work, "snmp.conf"), "w") as f:
                f.write(client_conf)
            subprocess.run([tool, "-t", "2", "-r", "0", "-On", target, *args], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
            time.sleep(0.2)

        v1 = "defVersion 1\ndefCommunity seedcomm\n"
        v2 = "defVersion 2c\ndefCommunity seedcomm\n"
        run("v1-get-sysdescr", v1, "snmpget", "1.3.6.1.2.1.1.1.0")
        run("v1-get-ifoperstatus", v1, "snmpget", "1.3.6.1.2.1.2.2.1.8.1")
        run("v1-get-nosuchname", v1, "snmpget", "1.3.6.1.2.1.2.2.1.8.999")
        run("v2c-get-two", v2, "snmpget", "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.2.0")
        run("v2c-get-nosuchinstance", v2, "snmpget", "1.3.6.1.2.1.2.2.1.8.999")
        run("v2c-getbulk", v2, "snmpbulkget", "-Cn0", "-Cr6", "1.3.6.1.2.1.2.2.1")
        run("v2c-getnext-counter64", v2, "snmpgetnext", "1.3.6.1.2.1.31.1.1.1.6")
        run("v3-noauth", "defVersion 3\ndefSecurityName seednoauth\ndefSecurityLevel noAuthNoPriv\n",
            "snmpget", "1.3.6.1.2.1.1.5.0")
        for name, auth, apass, priv, ppass in USERS:
            for level in ("authNoPriv", "authPriv"):
                run("v3-%s-%s-%s" % (level.lower(), auth.lower(), priv.lower()),
                    "defVersion 3\ndefSecurityName %s\ndefSecurityLevel %s\ndefAuthType %s\n"
                    "defAuthPassphrase %s\ndefPrivType %s\ndefPrivPassphrase %s\n"
                    % (name, level, auth, apass, priv, ppass),
                    "snmpget", "1.3.6.1.2.1.1.1.0")
        # Traps go to the relay alone: nothing answers them.
        relay.agent = None
        run("v1-trap", v1, "snmptrap", "1.3.6.1.4.1.8072.2.3.1", "127.0.0.9", "6", "17", "12345",
            "1.3.6.1.2.1.2.2.1.8.3", "i", "2", "1.3.6.1.2.1.1.5.0", "s", "element-7")
        run("v2c-trap", v2, "snmptrap", "12345", "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.2.1.2.2.1.8.3", "i", "2")
        relay.stop = True
        relay.join(5)
    finally:
        daemon.terminate()
        daemon.wait(10)
        log.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
