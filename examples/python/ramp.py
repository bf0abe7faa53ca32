#!/usr/bin/python3
"""Ramps the output voltage of a VELTRA supply and prints a reading at every step.

Runs against veltra-sim or a real instrument, through PyVISA:

    ./veltra-sim --listen 127.0.0.1:5025 &
    python3 examples/python/ramp.py TCPIP::127.0.0.1::5025::SOCKET --to 12 --steps 6

The output is switched off again at the end, also when the ramp is interrupted. The
instrument's error queue is read at the end; the exit status is 1 when it held errors.
"""
import argparse
import sys

import pyvisa


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("resource", nargs="?", default="TCPIP::127.0.0.1::5025::SOCKET",
                        help="VISA resource (default: %(default)s); a serial line is e.g. "
                             "ASRL/dev/ttyUSB0::INSTR")
    parser.add_argument("--from", dest="start", type=float, default=0.0, help="first voltage, V")
    parser.add_argument("--to", dest="stop", type=float, default=10.0, help="last voltage, V")
    parser.add_argument("--steps", type=int, default=5, help="steps after the first voltage")
    parser.add_argument("--current", type=float, default=1.0, help="current limit, A")
    parser.add_argument("--backend", default="@py",
                        help="PyVISA back end: @py (pyvisa-py, default) or empty for the system VISA")
    args = parser.parse_args()
    if args.steps < 1:
        parser.error("--steps must be 1 or more")

    manager = pyvisa.ResourceManager(args.backend)
    inst = manager.open_resource(args.resource, read_termination="\n", write_termination="\n",
                                 timeout=5000)
    try:
        print(inst.query("*IDN?"))
        inst.write("*CLS")
        inst.write("CURR %g;:VOLT %g;:OUTP ON" % (args.current, args.start))
        print("%10s %10s %10s" % ("set V", "read V", "read A"))
        for i in range(args.steps + 1):
            volt = args.start + (args.stop - args.start) * i / args.steps
            inst.write("VOLT %g" % volt)
            inst.query("*OPC?")  # the setting is in effect
            read_volt, read_curr = inst.query_ascii_values("MEAS:VOLT?;CURR?", separator=";")
            print("%10.3f %10.3f %10.3f" % (volt, read_volt, read_curr))
    finally:
        inst.write("OUTP OFF")
        errors = inst.query("SYST:ERR:ALL?")
        inst.close()
    if not errors.startswith("0,"):
        print("instrument errors:", errors, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
