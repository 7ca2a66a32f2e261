#!/usr/bin/env python3
# End-to-end: a service started with few descriptors, most of them taken by
# what it inherited, keeps its GETs within what is free: no port is blamed
# for the process's own shortage, and no event is written.
import os
import resource
import subprocess

from harness import LAUNCHER, SKIP, Service, ServiceTest, main

LIMIT = 256
INHERITED = 150
ELEMENTS = 40
PORTS = 16


class DescriptorShortage(ServiceTest):

    def test_inherited_descriptors_and_a_low_limit_blame_no_element(self):
        if LAUNCHER or os.name == "nt":
            self.skipTest("the open-file limit is a POSIX one")
        ports = ",".join(str(p) for p in range(1, PORTS + 1))
        el = self.start_elements({"E%d" % i: {"community": "public",
                                              "ports": {str(p): 1 for p in range(1, PORTS + 1)}}
                                  for i in range(ELEMENTS)})
        self.inv.config(cycle=1, timeout_ms=1000)
        for i in range(ELEMENTS):
            self.inv.element("NE-%d" % i, "E%d" % i, el.addresses["E%d" % i], ports=ports)
        # The first poll stores every port's row; from then on a port that
        # answers as before makes no event.
        service = Service(self.work, self.scratch.name)
        with open(os.path.join(service.dir, "setup.ini"), "w", newline="") as f:
            f.write("[SERVICE]\r\nPOLL_CONCURRENCY=2048\r\n")
        inherited = [os.open(os.devnull, os.O_RDONLY) for _ in range(INHERITED)]
        try:
            def low_limit():
                resource.setrlimit(resource.RLIMIT_NOFILE, (LIMIT, LIMIT))

            with open(service.output, "wb") as out:
                service.proc = subprocess.Popen([service.exe, "-CONSOLE"], cwd=service.dir, stdout=out,
                                                stderr=subprocess.STDOUT, pass_fds=inherited,
                                                preexec_fn=low_limit)
        finally:
            for fd in inherited:
                os.close(fd)
        self.service = service
        self.addCleanup(self._stop_service)
        service.wait_polls(5)
        self.stop_service()

        states = self.inv.states()
        self.assertEqual(len(states), ELEMENTS * PORTS)
        self.assertEqual({s[0] for s in states.values()}, {"1"}, "a port stored other than its answer")
        self.assertEqual(self.inv.events(), [])
        log = service.log()
        self.assertNotIn("Error", log)
        self.assertNotIn("no descriptor free", log)


if __name__ == "__main__":
    main()
