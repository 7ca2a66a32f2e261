#!/usr/bin/env python3
# The Debian package on this machine: install (files, owners, modes, the
# account, the enabled unit and the manager's checks of it), the log
# retention rule on aged files, an upgrade that keeps the settings, then
# remove and purge leaving nothing behind; and the package itself: stripped
# executables with their debug files in the -dbgsym package, the doc folder,
# versioned dependencies and no lintian errors.
import datetime
import fcntl
import glob
import gzip
import grp
import os
import pwd
import re
import stat
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
SOURCE = os.environ.get("TRESK_SOURCE", "")
BUILD = os.environ.get("TRESK_BUILD", "")
HOME = "/opt/tresk-snmp"
UNIT = "/lib/systemd/system/Tresk_SNMP_Service.service"
WANTS = "/etc/systemd/system/multi-user.target.wants/Tresk_SNMP_Service.service"
PACKAGE = "tresk-snmp-service"
LOG = HOME + "/log/Tresk_SNMP_Log"


def run(*cmd, check=True, timeout=240):
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    if check and proc.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(cmd), proc.returncode, proc.stdout, proc.stderr))
    return proc


def installed():
    return run("dpkg-query", "-W", "-f=${Status}", PACKAGE, check=False).stdout.startswith("install ok")


def account_exists():
    try:
        pwd.getpwnam("tresk")
        return True
    except KeyError:
        return False


def leftovers():
    """Everything of the package that could stay behind."""
    paths = [HOME, UNIT, WANTS, "/usr/lib/tmpfiles.d/tresk-snmp.conf", "/usr/lib/sysusers.d/tresk-snmp.conf",
             "/usr/bin/tresk-snmpget", "/usr/bin/tresk-snmpwalk", "/usr/share/man/man8/Tresk_SNMP_Services.8.gz",
             "/var/lib/tresk-snmp", "/usr/share/tresk-snmp", "/usr/share/doc/" + PACKAGE]
    found = [p for p in paths if os.path.lexists(p)]
    found += glob.glob("/var/lib/systemd/deb-systemd-helper-enabled/**/*Tresk_SNMP_Service*", recursive=True)
    if account_exists():
        found.append("account tresk")
    try:
        grp.getgrnam("tresk")
        found.append("group tresk")
    except KeyError:
        pass
    return found


class Package(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="tresk-package-")
        cls.addClassCleanup(run, "rm", "-rf", cls.out)
        # Builds what the package ships first, should the folder be behind.
        run("bash", os.path.join(SOURCE, "scripts", "package.sh"), "--from", BUILD, "--out", cls.out, timeout=900)
        debs = glob.glob(os.path.join(cls.out, "tresk-snmp-service_*_amd64.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.version = os.path.basename(cls.deb).split("_")[1]

    def setUp(self):
        # Whatever happens, the machine is left without the package.
        self.addCleanup(run, "dpkg", "--purge", PACKAGE, check=False)

    def test_contents_stripped_documented_lint_clean(self):
        tree = os.path.join(self.out, "tree")
        run("dpkg-deb", "-x", self.deb, tree)
        dbgsym = glob.glob(os.path.join(self.out, "tresk-snmp-service-dbgsym_%s_amd64.deb" % self.version))
        self.assertEqual(len(dbgsym), 1)
        debug_files = run("dpkg-deb", "-c", dbgsym[0]).stdout
        for name in ("Tresk_SNMP_Services", "tresk-snmpget", "tresk-snmpwalk"):
            with self.subTest(name):
                exe = os.path.join(tree, HOME.lstrip("/"), name)
                self.assertNotIn("not stripped", run("file", "-b", exe).stdout)
                sections = run("readelf", "-S", "-W", exe).stdout
                self.assertNotIn(".debug_info", sections)
                self.assertIn(".gnu_debuglink", sections)
                build_id = re.search(r"Build ID: ([0-9a-f]+)", run("readelf", "-n", exe).stdout).group(1)
                self.assertIn("./usr/lib/debug/.build-id/%s/%s.debug" % (build_id[:2], build_id[2:]), debug_files)

        doc = os.path.join(tree, "usr/share/doc", PACKAGE)
        self.assertTrue(os.path.isfile(os.path.join(doc, "copyright")))
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("%s (%s) " % (PACKAGE, self.version)))
        # What the messages and the README name, as in the sources.
        for source, installed in (("README.md", os.path.join(doc, "README.md")),
                                  ("db/schema.sql", os.path.join(tree, "usr/share/tresk-snmp/schema.sql")),
                                  ("packaging/prometheus/tresk_alerts.yml",
                                   os.path.join(tree, "usr/share/tresk-snmp/prometheus/tresk_alerts.yml")),
                                  ("packaging/prometheus/tresk_alerts_test.yml",
                                   os.path.join(tree, "usr/share/tresk-snmp/prometheus/tresk_alerts_test.yml"))):
            with self.subTest(installed):
                with open(os.path.join(SOURCE, source), "rb") as a, open(installed, "rb") as b:
                    self.assertEqual(a.read(), b.read())

        # Every library the executables need, the one loaded by name too,
        # with the lowest version that has what they use.
        depends = run("dpkg-deb", "-f", self.deb, "Depends").stdout
        for library in ("libc6", "libstdc++6", "libgcrypt20", "libmariadb3"):
            with self.subTest(library):
                self.assertRegex(depends, r"(^|, )%s \(>= [^)]+\)" % re.escape(library))

        lint = run("lintian", "--fail-on", "error", self.deb, check=False)
        print(lint.stdout, end="")
        self.assertEqual([line for line in lint.stdout.splitlines() if line.startswith("E:")], [])
        self.assertEqual(lint.returncode, 0, lint.stderr)

    def owner_mode(self, path):
        info = os.lstat(path)
        return pwd.getpwuid(info.st_uid).pw_name, grp.getgrgid(info.st_gid).gr_name, stat.S_IMODE(info.st_mode)

    def test_install_upgrade_remove_purge(self):
        run("dpkg", "-i", self.deb)

        self.assertTrue(account_exists())
        self.assertEqual(pwd.getpwnam("tresk").pw_shell, "/usr/sbin/nologin")
        expected = {
            HOME: ("root", "root", 0o755),
            HOME + "/Tresk_SNMP_Services": ("root", "root", 0o755),
            HOME + "/tresk-snmpget": ("root", "root", 0o755),
            HOME + "/tresk-snmpwalk": ("root", "root", 0o755),
            HOME + "/config.ini": ("tresk", "tresk", 0o600),
            HOME + "/setup.ini": ("tresk", "tresk", 0o600),
            HOME + "/log": ("tresk", "adm", 0o2750),
            UNIT: ("root", "root", 0o644),
            "/usr/lib/tmpfiles.d/tresk-snmp.conf": ("root", "root", 0o644),
            "/usr/lib/sysusers.d/tresk-snmp.conf": ("root", "root", 0o644),
            "/usr/share/man/man8/Tresk_SNMP_Services.8.gz": ("root", "root", 0o644),
            "/usr/share/man/man1/tresk-snmpget.1.gz": ("root", "root", 0o644),
            "/usr/share/man/man1/tresk-snmpwalk.1.gz": ("root", "root", 0o644),
        }
        for path, want in expected.items():
            with self.subTest(path):
                self.assertEqual(self.owner_mode(path), want)
        # Nothing else in the folder belongs to the account.
        owned = [os.path.join(d, n) for d, dirs, files in os.walk(HOME) for n in dirs + files
                 if os.lstat(os.path.join(d, n)).st_uid == pwd.getpwnam("tresk").pw_uid]
        self.assertEqual(sorted(owned), [HOME + "/config.ini", HOME + "/log", HOME + "/setup.ini"])
        self.assertEqual(os.readlink("/usr/bin/tresk-snmpget"), HOME + "/tresk-snmpget")

        # Enabled, not started: the unit is linked into the boot target.
        self.assertEqual(os.readlink(WANTS), UNIT)
        with open(UNIT, encoding="utf-8") as f:
            unit = f.read()
        for line in ("User=tresk", 'ExecStart="%s/Tresk_SNMP_Services"' % HOME, "Type=notify",
                     "StateDirectory=tresk-snmp",
                     'ReadWritePaths="-%s/config.ini" "-%s/setup.ini" "-%s/log"' % (HOME, HOME, HOME)):
            self.assertIn("\n" + line + "\n", unit)
        verify = run("systemd-analyze", "verify", UNIT, check=False)
        self.assertEqual((verify.returncode, verify.stdout + verify.stderr), (0, ""))
        security = run("systemd-analyze", "security", "--offline=yes", UNIT, check=False).stdout
        exposure = float(re.search(r"Overall exposure level for [^:]*: ([0-9.]+)", security).group(1))
        print("package unit exposure: %.1f" % exposure)
        self.assertLessEqual(exposure, 2.5)
        run("man", "--warnings", "-l", "/usr/share/man/man8/Tresk_SNMP_Services.8.gz")

        self.check_retention()

        # An upgrade (the same version again) keeps the settings and the logs,
        # and hands a log of an earlier version (group tresk, owner-only) to adm.
        with open(HOME + "/config.ini", "a", encoding="utf-8") as f:
            f.write("[DBCONF]\nDBSERVERIP=db.example\n")
        old_day = os.path.join(LOG, "2020", "202001", "20200101")
        os.makedirs(old_day)
        old_hour = os.path.join(old_day, "20200101 00 Tresk_SNMP_Log.log")
        with open(old_hour, "w", encoding="utf-8") as f:
            f.write("line\r\n")
        os.symlink("/etc/shadow", os.path.join(old_day, "planted"))
        for path in (HOME + "/log", LOG, os.path.join(LOG, "2020"), os.path.join(LOG, "2020", "202001"),
                     old_day, old_hour):
            os.lchown(path, pwd.getpwnam("tresk").pw_uid, grp.getgrnam("tresk").gr_gid)
            os.chmod(path, 0o600 if path == old_hour else 0o700)
        shadow = self.owner_mode("/etc/shadow")
        run("dpkg", "-i", self.deb)
        self.assertEqual(self.owner_mode(HOME + "/log"), ("tresk", "adm", 0o2750))
        self.assertEqual(self.owner_mode(old_day), ("tresk", "adm", 0o2750))
        self.assertEqual(self.owner_mode(old_hour), ("tresk", "adm", 0o640))
        self.assertEqual(self.owner_mode("/etc/shadow"), shadow)
        with open(HOME + "/config.ini", encoding="utf-8") as f:
            self.assertIn("DBSERVERIP=db.example", f.read())
        self.assertEqual(self.owner_mode(HOME + "/config.ini"), ("tresk", "tresk", 0o600))
        self.assertTrue(os.path.isdir(LOG))

        # Remove: the program and the unit go, disabled; settings stay.
        run("dpkg", "-r", PACKAGE)
        self.assertFalse(os.path.lexists(UNIT))
        self.assertFalse(os.path.lexists(WANTS))
        self.assertFalse(os.path.exists(HOME + "/Tresk_SNMP_Services"))
        self.assertTrue(os.path.exists(HOME + "/config.ini"))

        run("dpkg", "--purge", PACKAGE)
        self.assertEqual(leftovers(), [])
        self.assertFalse(installed())

    def check_retention(self):
        """The installed rule removes hourly files and the folders they leave
        empty once older than 30 days; newer ones and this hour's stay."""
        now = datetime.datetime.now()

        def hour_file(when):
            folder = os.path.join(LOG, when.strftime("%Y"), when.strftime("%Y%m"), when.strftime("%Y%m%d"))
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, when.strftime("%Y%m%d %H") + " Tresk_SNMP_Log.log")
            with open(path, "w", encoding="utf-8") as f:
                f.write("line\r\n")
            stamp = when.timestamp()
            os.utime(path, (stamp, stamp))
            return path, folder

        old_file, old_day = hour_file(now - datetime.timedelta(days=31))
        kept_file, _ = hour_file(now - datetime.timedelta(days=29))
        current, _ = hour_file(now)
        # The old day's folders were last changed when its last file came.
        stamp = (now - datetime.timedelta(days=31)).timestamp()
        for folder in (old_day, os.path.dirname(old_day), os.path.dirname(os.path.dirname(old_day))):
            if not os.path.commonpath([folder, os.path.dirname(current)]) == folder:
                os.utime(folder, (stamp, stamp))
        run("systemd-tmpfiles", "--clean", "tresk-snmp.conf")
        self.assertFalse(os.path.exists(old_file))
        self.assertFalse(os.path.exists(old_day))
        self.assertTrue(os.path.exists(kept_file))
        self.assertTrue(os.path.exists(current))


def main():
    if os.geteuid() != 0 or not os.path.exists("/usr/bin/dpkg") or not BUILD:
        print("SKIP: needs root, dpkg and the build folder")
        sys.exit(SKIP)
    # One package test at a time on a machine (the plain and the sanitizer
    # build run it in turn), and never over a real installation.
    lock = open("/tmp/tresk-package-test.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    if installed() or os.path.exists(HOME) or account_exists():
        print("SKIP: %s, %s or the account tresk exists already on this machine" % (PACKAGE, HOME))
        sys.exit(SKIP)
    program = unittest.main(exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
