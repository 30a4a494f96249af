"""Per-APDU time of one contactless APDU through pcscd and the PC/SC driver, and of the
same APDU through Corvex, in one run against one station-sim.

    pcsc_apdu_bench.py STATION_SIM PCSC_DRIVER LIBCORVEX [APDUS] [ROUNDS]

Rounds alternate: Corvex alone on the reader, then a private pcscd with the driver
(started and stopped each round, so neither shares the reader with the other). Reports
the median and mean per APDU of each and their ratios.
"""
import ctypes
import os
import shutil
import statistics
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "integration", "pcsc"))
import pcscd_harness as harness  # noqa: E402

if harness.pcscd_program() is None:
    print("pcscd is not installed: nothing to measure")
    sys.exit(0)

SIM, DRIVER, CORVEX = (os.path.abspath(path) for path in sys.argv[1:4])
APDUS = int(sys.argv[4]) if len(sys.argv) > 4 else 400
ROUNDS = int(sys.argv[5]) if len(sys.argv) > 5 else 3
APDU = bytes.fromhex("0084000008")  # GET CHALLENGE: one frame each way


def corvex_round(corvex):
    if corvex.OpenUsb(0) != 0:
        raise RuntimeError("Corvex finds no reader")
    length = ctypes.c_ubyte()
    buffer = (ctypes.c_ubyte * 256)()
    if corvex.RF_SC_RATS(ctypes.byref(length), buffer) != 0:
        raise RuntimeError("no CPU card")
    apdu = (ctypes.c_ubyte * len(APDU)).from_buffer_copy(APDU)
    times = []
    for _ in range(APDUS):
        start = time.perf_counter()
        rc = corvex.RF_SC_SendData(len(APDU), apdu, ctypes.byref(length), buffer)
        times.append(time.perf_counter() - start)
        if rc != 0 or length.value != 10:
            raise RuntimeError(f"Corvex APDU failed: {rc}")
    corvex.CloseUsb()
    return times


def pcscd_round(station):
    from smartcard import scard
    station.pcscd = harness.PrivatePcscd(station.work, harness.reader_conf(DRIVER, station.sim.bus))
    try:
        rv, context = scard.SCardEstablishContext(scard.SCARD_SCOPE_USER)
        if rv != scard.SCARD_S_SUCCESS:
            raise RuntimeError(f"no context: {scard.SCardGetErrorMessage(rv)}\n{station.pcscd.log_text()}")
        name = "Station HID reader 00 00"
        def listed():
            try:
                return scard.SCardListReaders(context, [])[1][:1] == [name]
            except SystemError:  # pyscard, on an empty list
                return False
        if not harness.wait_for(listed, 15):
            raise RuntimeError("pcscd lists no reader:\n" + station.pcscd.log_text())
        rv = -1
        for _ in range(100):
            rv, card, protocol = scard.SCardConnect(context, name, scard.SCARD_SHARE_SHARED,
                                                    scard.SCARD_PROTOCOL_T1)
            if rv == scard.SCARD_S_SUCCESS:
                break
            time.sleep(0.05)
        if rv != scard.SCARD_S_SUCCESS:
            raise RuntimeError(scard.SCardGetErrorMessage(rv))
        apdu = list(APDU)
        times = []
        for _ in range(APDUS):
            start = time.perf_counter()
            rv, answer = scard.SCardTransmit(card, scard.SCARD_PCI_T1, apdu)
            times.append(time.perf_counter() - start)
            if rv != scard.SCARD_S_SUCCESS or len(answer) != 10:
                raise RuntimeError(scard.SCardGetErrorMessage(rv))
        scard.SCardDisconnect(card, scard.SCARD_LEAVE_CARD)
        scard.SCardReleaseContext(context)
        return times
    finally:
        station.pcscd.stop()


def main():
    work = tempfile.mkdtemp(prefix="cardstation-pcsc-bench-")
    station = types.SimpleNamespace(work=work, sim=harness.Sim(SIM, work), pcscd=None)
    os.environ["CARDSTATION_VBUS"] = station.sim.bus  # Corvex reads it once, at its first open
    os.environ["PCSCLITE_CSOCK_NAME"] = os.path.join(station.work, "pcscd.comm")
    corvex = ctypes.CDLL(CORVEX)
    try:
        via_corvex, via_pcscd = [], []
        for _ in range(ROUNDS):
            via_corvex += corvex_round(corvex)
            via_pcscd += pcscd_round(station)
    finally:
        if station.pcscd is not None:
            station.pcscd.stop()
        station.sim.stop()
        shutil.rmtree(work, ignore_errors=True)
    report = []
    for label, times in (("Corvex", via_corvex), ("pcscd", via_pcscd)):
        report.append((statistics.median(times) * 1e3, statistics.fmean(times) * 1e3))
        print(f"{label:7s} per APDU: median {report[-1][0]:.3f} ms, mean {report[-1][1]:.3f} ms"
              f" ({len(times)} APDUs)")
    median_ratio = report[1][0] / report[0][0]
    mean_ratio = report[1][1] / report[0][1]
    print(f"pcscd / Corvex: median {median_ratio:.4f}, mean {mean_ratio:.4f}"
          f" (target at most 1.02)")


if __name__ == "__main__":
    main()
