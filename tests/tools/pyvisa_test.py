#!/usr/bin/python3
"""veltra-sim driven by a standard client: PyVISA with its pure-Python back end
(pyvisa-py), over a raw TCP socket and over the pseudo-terminal as a serial (ASRL)
resource. Every test starts an instrument of its own on loopback.

usage: pyvisa_test.py VELTRA_SIM [unittest options]
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import pyvisa
except ImportError:  # scripts/setup installs it
    sys.exit("pyvisa_test: PyVISA is missing: run scripts/setup "
             "(python3-pyvisa, python3-pyvisa-py, python3-serial)")

VELTRA_SIM = None  # set from the command line
CONFIG = "[Simulator]\nModel = 7\nFirmware = \"3.102 pyvisa test\"\nVoltMax = 20\nCurrMax = 2\n"
IDENTITY = "VELTRA,MODEL 7,SIM-0001,3.102 pyvisa test"

# Status bits (docs/scpi.md).
ESR_OPC, ESR_EXE, ESR_CME, ESR_PON = 0x01, 0x10, 0x20, 0x80
STB_EAV, STB_MAV, STB_ESB, STB_MSS = 0x04, 0x10, 0x20, 0x40


class instrument_process:
    """veltra-sim on 127.0.0.1 (any free port) and a pseudo-terminal."""

    def __init__(self, directory):
        config = os.path.join(directory, "sim.ini")
        with open(config, "w") as f:
            f.write(CONFIG)
        self.process = subprocess.Popen(
            [VELTRA_SIM, "--listen", "127.0.0.1:0", "--pty", "--config", config,
             "--state", os.path.join(directory, "state.ini")],
            stdout=subprocess.PIPE)
        self.output = b""
        self.port = int(self._line("listening on ").rsplit(":", 1)[1])
        self.pty = self._line("pty ")

    def _line(self, prefix):
        """The next line of the program's output, read with a bounded wait (10 s)."""
        deadline = time.monotonic() + 10
        while b"\n" not in self.output:
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(self.process.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                break
            self.output += chunk
        line, _, self.output = self.output.partition(b"\n")
        line = line.decode()
        if not line.startswith(prefix):
            self.stop()
            raise RuntimeError("veltra-sim did not start: %r" % line)
        return line[len(prefix):]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)
        self.process.stdout.close()


class conformance:
    """The tests, run once per transport by the subclasses below."""

    def resource_name(self, sim):
        raise NotImplementedError

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.sim = instrument_process(self.directory.name)
        self.manager = pyvisa.ResourceManager("@py")
        self.inst = self.manager.open_resource(
            self.resource_name(self.sim), read_termination="\n", write_termination="\n",
            timeout=2000)

    def tearDown(self):
        self.inst.close()
        self.manager.close()
        self.sim.stop()
        self.directory.cleanup()

    def number(self, query):
        return int(self.inst.query(query))

    def test_identity_and_the_self_test(self):
        self.assertEqual(self.inst.query("*IDN?"), IDENTITY)
        self.assertEqual(self.inst.query("*TST?"), "0")

    def test_set_and_query(self):
        self.inst.write("VOLT 3.5")
        self.inst.write("CURR 0.25")
        self.inst.write("OUTP ON")
        self.assertEqual(self.inst.query_ascii_values("VOLT?"), [3.5])
        self.assertEqual(self.inst.query("OUTP?"), "1")
        # 3.5 V into 10 ohms wants 0.35 A: held at 0.25 A, constant current.
        volt, curr, power, celsius = self.inst.query_ascii_values("MEAS:ALL?")
        self.assertAlmostEqual(volt, 2.5)
        self.assertAlmostEqual(curr, 0.25)
        self.assertAlmostEqual(power, 0.625)
        self.assertEqual(self.inst.query("OUTP:MODE?"), "2")

    def test_compound_messages_answer_in_one_line(self):
        self.inst.write("VOLT 1;CURR 0.5;:OUTP ON;*WAI")
        self.inst.write("VOLT:LIM 15;PROT 18")
        self.assertEqual(self.inst.query("VOLT?;CURR?;:OUTP?"), "1;0.5;1")
        self.assertEqual(self.inst.query_ascii_values("VOLT:LIM?;PROT?", separator=";"), [15, 18])
        self.assertEqual(self.inst.query("VOLT:LIM?;"), "15")  # a trailing ';' still answers
        self.assertEqual(self.inst.query("*OPC?"), "1")

    def test_minimum_maximum_and_units(self):
        self.assertEqual(self.inst.query_ascii_values("VOLT? MAX;:CURR? MAX", separator=";"), [20, 2])
        self.inst.write("VOLT MAX")
        self.assertEqual(self.inst.query("VOLT?"), "20")
        self.inst.write("VOLT MIN;:CURR DEF")
        self.assertEqual(self.inst.query("VOLT?;:CURR?"), "0;0")
        for command, query, value in [("VOLT 500mV", "VOLT?", 0.5), ("VOLT 5V", "VOLT?", 5),
                                      ("CURR 250 mA", "CURR?", 0.25), ("SEQ:DTIM 20MS", "SEQ:DTIM?", 0.02)]:
            self.inst.write(command)
            self.assertEqual(self.inst.query_ascii_values(query), [value], command)
        self.assertEqual(self.inst.query("SYST:ERR?"), '0,"No error"')

    def test_the_error_queue(self):
        self.inst.write("FOO")
        self.inst.write("VOLT 500")
        self.inst.write("VOLT 5A")
        self.assertEqual(self.inst.query("SYST:ERR:COUN?"), "3")
        self.assertEqual(self.inst.query("SYST:ERR?"), '-113,"Undefined header"')
        self.assertEqual(self.inst.query("SYST:ERR:ALL?"),
                         '-222,"Data out of range",-131,"Invalid suffix"')
        self.assertEqual(self.inst.query("SYST:ERR?"), '0,"No error"')
        self.assertEqual(self.inst.query("VOLT?"), "0")  # nothing was applied

    def test_event_register_and_status_byte(self):
        self.assertEqual(self.number("*ESR?"), ESR_PON)  # the first reading after the start
        self.assertEqual(self.number("*ESR?"), 0)
        self.assertEqual(self.number("*STB?"), 0)
        self.inst.write("*OPC")
        self.assertEqual(self.number("*ESR?"), ESR_OPC)

        self.inst.write("*ESE %d;*SRE %d" % (ESR_CME | ESR_EXE, STB_ESB))
        self.inst.write("FOO")
        self.assertEqual(self.number("*STB?"), STB_EAV | STB_ESB | STB_MSS)
        self.assertEqual(self.inst.query("*IDN?;*STB?"), "%s;%d" % (IDENTITY, STB_EAV | STB_MAV | STB_ESB | STB_MSS))
        self.assertEqual(self.number("*ESR?"), ESR_CME)
        self.assertEqual(self.number("*STB?"), STB_EAV)
        self.inst.write("VOLT 500")
        self.assertEqual(self.number("*ESR?"), ESR_EXE)
        self.inst.write("*CLS")
        self.assertEqual(self.number("*STB?"), 0)
        self.assertEqual(self.inst.query("*ESE?;*SRE?"), "%d;%d" % (ESR_CME | ESR_EXE, STB_ESB))

    def test_no_query_is_left_without_its_reply(self):
        for message in ["VOLT:LIM?;", "VOLT?X", "FOO?", "VOLT? 1,,2", "*IDN?;FOO"]:
            self.assertNotEqual(self.inst.query(message), "", message)
        self.assertEqual(self.inst.query("*OPC?"), "1")  # still in step


class over_tcp(conformance, unittest.TestCase):
    def resource_name(self, sim):
        return "TCPIP::127.0.0.1::%d::SOCKET" % sim.port

    def test_the_ramp_example_runs(self):
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../examples/python/ramp.py")
        result = subprocess.run(
            [sys.executable, example, self.resource_name(self.sim), "--to", "4", "--steps", "2",
             "--current", "0.3"],
            capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], IDENTITY)
        # 0, 2 and 4 V into 10 ohms; 4 V would draw 0.4 A: held at 0.3 A, 3 V.
        readings = [[float(x) for x in line.split()] for line in lines[2:]]
        self.assertEqual(readings, [[0, 0, 0], [2, 2, 0.2], [4, 3, 0.3]])
        self.assertEqual(self.inst.query("OUTP?;:SYST:ERR:COUN?"), "0;0")


class over_serial(conformance, unittest.TestCase):
    def resource_name(self, sim):
        return "ASRL%s::INSTR" % sim.pty


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    VELTRA_SIM = sys.argv.pop(1)
    unittest.main()
