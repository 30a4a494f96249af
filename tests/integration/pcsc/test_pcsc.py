"""The PC/SC driver under a private pcscd, against station-sim: one test class per run
(libpcsclite reads its socket name once per process). Environment: STATION_SIM,
PCSC_DRIVER, and for the installed-tree class BUILD_DIR."""
import ctypes
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pcscd_harness as harness  # noqa: E402

if harness.pcscd_program() is None:
    print("SKIP: pcscd is not installed (scripts/install-deps.sh installs it)")
    sys.exit(harness.SKIP)

from smartcard import scard  # noqa: E402

SIM = os.environ.get("STATION_SIM", "station-sim")
DRIVER = os.environ.get("PCSC_DRIVER", "")
NAMES = [f"Station HID reader 00 0{slot}" for slot in range(5)]
STORAGE_ATR = bytes.fromhex("3B8F8001804F0CA000000306030001000000006A")
ANY = scard.SCARD_PROTOCOL_T0 | scard.SCARD_PROTOCOL_T1
# The settle time of a presence change: pcscd polls every 400 ms, the driver holds a
# removal for 800 ms.
SETTLE = 5.0


def h(text):
    return list(bytes.fromhex(text))


def xor(data):
    out = 0
    for b in data:
        out ^= b
    return out


class Client:
    def __init__(self):
        rv, self.context = scard.SCardEstablishContext(scard.SCARD_SCOPE_USER)
        assert rv == scard.SCARD_S_SUCCESS, scard.SCardGetErrorMessage(rv)

    def readers(self):
        try:
            rv, names = scard.SCardListReaders(self.context, [])
        except SystemError:  # pyscard, on an empty list
            return []
        return names if rv == scard.SCARD_S_SUCCESS else []

    def connect(self, slot):
        rv, card, protocol = scard.SCardConnect(self.context, NAMES[slot],
                                                scard.SCARD_SHARE_SHARED, ANY)
        return rv, (card, protocol)

    def card(self, slot):
        rv, handle = self.connect(slot)
        assert rv == scard.SCARD_S_SUCCESS, f"slot {slot}: {scard.SCardGetErrorMessage(rv)}"
        return handle

    def atr(self, handle):
        rv, _, _, _, atr = scard.SCardStatus(handle[0])
        assert rv == scard.SCARD_S_SUCCESS, scard.SCardGetErrorMessage(rv)
        return bytes(atr)

    @staticmethod
    def send(handle, apdu):
        pci = scard.SCARD_PCI_T1 if handle[1] == scard.SCARD_PROTOCOL_T1 else scard.SCARD_PCI_T0
        rv, answer = scard.SCardTransmit(handle[0], pci, apdu)
        return rv, bytes(answer)

    def transmit(self, handle, apdu):
        rv, answer = self.send(handle, apdu)
        assert rv == scard.SCARD_S_SUCCESS, scard.SCardGetErrorMessage(rv)
        return answer

    @staticmethod
    def release(handle, disposition=scard.SCARD_LEAVE_CARD):
        scard.SCardDisconnect(handle[0], disposition)

    def state(self, slot):
        rv, states = scard.SCardGetStatusChange(
            self.context, 0, [(NAMES[slot], scard.SCARD_STATE_UNAWARE)])
        return states[0][1] if rv == scard.SCARD_S_SUCCESS else 0

    def wait_state(self, slot, flag, timeout=SETTLE):
        return harness.wait_for(lambda: self.state(slot) & flag, timeout)

    def wait_for_change(self, slot, known, timeout):
        """Every state pcscd reports for the slot until `timeout` passes."""
        seen = []
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            rv, states = scard.SCardGetStatusChange(
                self.context, int((end - time.monotonic()) * 1000) + 1, [(NAMES[slot], known)])
            if rv != scard.SCARD_S_SUCCESS:
                break
            known = states[0][1] & ~scard.SCARD_STATE_CHANGED
            seen.append(known)
        return seen


class StationTest(unittest.TestCase):
    sim_args = ()
    before_pcscd = ()
    pcscd_env = None

    @classmethod
    def setUpClass(cls):
        cls.station = harness.Station(SIM, DRIVER, sim_args=cls.sim_args,
                                      before_pcscd=cls.before_pcscd, pcscd_env=cls.pcscd_env)
        cls.client = Client()
        pcscd = cls.station.pcscd.proc
        if not harness.wait_for(lambda: len(cls.client.readers()) == 5 or pcscd.poll() is not None,
                                15) or pcscd.poll() is not None:
            cls.station.close()
            raise RuntimeError("pcscd lists no reader:\n" + cls.station.pcscd.log_text())

    @classmethod
    def tearDownClass(cls):
        cls.station.close()

    def ctl(self, *lines):
        return self.station.sim.ctl(*lines)


class Slots(StationTest):
    """Listing, ATRs, APDUs to the card and to two PSAMs interleaved."""
    ats = "0D78807002" + "4142434445464748"
    before_pcscd = (f"cpu ats {ats}", "psam insert 2")

    def test_listing_names_five_slots(self):
        self.assertEqual(self.client.readers(), NAMES)
        for slot, present in enumerate([True, True, True, False, False]):
            with self.subTest(slot=slot):
                self.assertEqual(bool(self.client.state(slot) & scard.SCARD_STATE_PRESENT),
                                 present)
        rv, _ = self.client.connect(3)
        self.assertEqual(rv, scard.SCARD_E_NO_SMARTCARD)

    def test_atrs(self):
        # The CPU card wins slot 0 over the M1 card beside it: the ATR is made from its ATS.
        historical = bytes.fromhex("4142434445464748")
        body = bytes([0x88, 0x80, 0x01]) + historical
        card = self.client.card(0)
        self.assertEqual(self.client.atr(card), b"\x3b" + body + bytes([xor(body)]))
        self.client.release(card)
        psams = [self.client.card(slot) for slot in (1, 2)]
        atrs = [self.client.atr(p) for p in psams]
        self.assertEqual(atrs[0], atrs[1])
        self.assertEqual(atrs[0][:2], b"\x3b\x6c")
        for p in psams:
            self.client.release(p)

    def test_card_apdus_with_long_answers(self):
        card = self.client.card(0)
        challenge = self.client.transmit(card, h("0084000008"))
        self.assertEqual((len(challenge), challenge[-2:]), (10, b"\x90\x00"))
        self.assertEqual(self.client.transmit(card, h("00A4000C020018")), b"\x90\x00")
        # 240 bytes: an answer in several pieces.
        self.assertEqual(self.client.transmit(card, h("00B0000000")), bytes(range(240)) + b"\x90\x00")
        # More than the reader carries: not transacted, and the next APDU works.
        self.ctl("apdu rf queue " + "AB" * 256 + "9000")
        rv, _ = self.client.send(card, h("0084000008"))
        self.assertEqual(rv, scard.SCARD_E_NOT_TRANSACTED)
        self.assertEqual(self.client.transmit(card, h("0084000008"))[-2:], b"\x90\x00")
        self.client.release(card)

    def test_two_psams_interleaved(self):
        files = {1: "0016", 2: "0015"}
        handles = {slot: self.client.card(slot) for slot in files}
        alone = {}
        for slot, fid in files.items():
            self.assertEqual(self.client.transmit(handles[slot], h("00A4000C02" + fid)), b"\x90\x00")
            alone[slot] = self.client.transmit(handles[slot], h("00B0000000"))
            self.assertEqual(alone[slot][-2:], b"\x90\x00")
        self.assertNotEqual(alone[1], alone[2])
        for _ in range(4):
            for slot in files:
                self.assertEqual(self.client.transmit(handles[slot], h("00B0000000")), alone[slot])
        self.assertEqual(self.ctl("apdu psam 2 last"), ["ok 00b0000000"])
        for handle in handles.values():
            self.client.release(handle)


KEY_A_SECTOR2 = "5A17C39E42B8"
WRONG_KEY = "112233445566"


class StorageCard(StationTest):
    """An M1 card alone in the field, through the FF commands; the trace on."""
    before_pcscd = ("cpu remove",
                    f"m1 setblock 11 {KEY_A_SECTOR2}FF078069A1B2C3D4E5F6")
    pcscd_env = {"CARDSTATION_DEBUG": "1"}

    def setUp(self):
        self.card = self.client.card(0)

    def tearDown(self):
        self.client.release(self.card)

    def sw(self, apdu):
        return self.client.transmit(self.card, h(apdu))

    def test_atr_and_uid(self):
        self.assertEqual(self.client.atr(self.card), STORAGE_ATR)
        block0 = bytes.fromhex(self.ctl("m1 block 0")[0].split()[1])
        self.assertEqual(self.sw("FFCA000000"), block0[:4] + b"\x90\x00")

    def test_commands_outside_the_table(self):
        cases = {
            "FFCA010000": "6A81",              # ATS historical bytes: not offered
            "FF82000206" + WRONG_KEY: "6A81",  # key number 2
            "FF82200006" + WRONG_KEY: "6A81",  # non-volatile store
            "FF860000050100046200": "6A81",    # key type 62
            "FFB0010410": "6A81",
            "FFD600040F" + "00" * 15: "6A81",
            "FF00000000": "6A81",
            "FFB0000408": "6C10",              # another Le
            "0084000008": "6A81",              # no APDUs for a storage card
        }
        for apdu, sw in cases.items():
            with self.subTest(apdu=apdu):
                self.assertEqual(self.sw(apdu).hex().upper(), sw)

    def test_authentication_read_and_write(self):
        # Fresh power: no sector is authenticated; an unloaded key fails.
        self.assertEqual(self.sw("FFB0000810").hex(), "6982")
        self.assertEqual(self.sw("FF860000050100086001").hex(), "6300")
        self.assertEqual(self.sw("FF82000006" + WRONG_KEY).hex(), "9000")
        self.assertEqual(self.sw("FF860000050100086000").hex(), "6300")
        self.assertEqual(self.sw("FFB0000910").hex(), "6982")
        self.assertEqual(self.sw("FF82000106" + KEY_A_SECTOR2).hex(), "9000")
        self.assertEqual(self.sw("FF860000050100086001").hex(), "9000")
        data = bytes(range(0xC0, 0xD0))
        self.assertEqual(self.sw("FFD6000910" + data.hex()).hex(), "9000")
        self.assertEqual(self.sw("FFB0000910"), data + b"\x90\x00")
        self.assertEqual(self.ctl("m1 block 9"), ["ok " + data.hex()])
        # Another sector stays closed.
        self.assertEqual(self.sw("FFB0000410").hex(), "6982")
        log = self.station.pcscd.log_text().lower()
        self.assertIn("hid out", log)
        for key in (KEY_A_SECTOR2, WRONG_KEY):
            spaced = " ".join(key[i:i + 2] for i in range(0, 12, 2)).lower()
            self.assertNotIn(spaced, log)

    def test_power_down_on_request(self):
        self.client.release(self.card, scard.SCARD_UNPOWER_CARD)
        # The field off command (0x37, no payload) went out.
        self.assertTrue(harness.wait_for(
            lambda: "a2 13 b4 01 fe 37 37" in self.station.pcscd.log_text(), 5))
        self.card = self.client.card(0)
        self.assertEqual(self.client.atr(self.card), STORAGE_ATR)


class Presence(StationTest):
    """Removal and reinsertion, a card swapped between two polls, and what survives."""

    def restore(self):
        self.ctl("cpu present", "m1 present")
        self.assertTrue(self.client.wait_state(0, scard.SCARD_STATE_PRESENT))

    def cpu_atr(self):
        card = self.client.card(0)
        atr = self.client.atr(card)
        self.client.release(card)
        return atr

    def test_removed_card_gives_removed_and_comes_back_the_same(self):
        # pcscd's own codes: "no card" while the slot is empty, "removed" once a card is
        # back; the old handle never reaches a card again.
        atr = self.cpu_atr()
        card = self.client.card(0)
        self.ctl("cpu remove", "m1 remove")
        # At once, before pcscd's poll: the driver has the removal from the notification.
        self.assertEqual(self.client.send(card, h("0084000008"))[0], scard.SCARD_E_NO_SMARTCARD)
        self.assertTrue(self.client.wait_state(0, scard.SCARD_STATE_EMPTY))
        self.assertEqual(self.client.send(card, h("0084000008"))[0], scard.SCARD_E_NO_SMARTCARD)
        self.restore()
        self.assertEqual(self.client.send(card, h("0084000008"))[0], scard.SCARD_W_REMOVED_CARD)
        self.client.release(card)
        self.assertEqual(self.cpu_atr(), atr)

    def test_card_swapped_between_polls_is_seen(self):
        atr = self.cpu_atr()
        card = self.client.card(0)
        known = self.client.state(0) & ~scard.SCARD_STATE_CHANGED
        self.ctl("cpu remove", "cpu present")
        seen = self.client.wait_for_change(0, known, 3.0)
        self.assertTrue(any(s & scard.SCARD_STATE_EMPTY for s in seen), seen)
        self.assertTrue(seen and seen[-1] & scard.SCARD_STATE_PRESENT, seen)
        rv, _ = self.client.send(card, h("0084000008"))
        self.assertEqual(rv, scard.SCARD_W_REMOVED_CARD)
        self.client.release(card)
        self.assertEqual(self.cpu_atr(), atr)

    def test_no_authentication_survives_reinsertion(self):
        self.ctl("cpu remove")
        self.assertTrue(harness.wait_for(lambda: self.cpu_atr_or_none() == STORAGE_ATR, SETTLE))
        card = self.client.card(0)
        for apdu in ("FF82000006FFFFFFFFFFFF", "FF860000050100046000"):
            self.assertEqual(self.client.transmit(card, h(apdu)).hex(), "9000")
        self.assertEqual(self.client.transmit(card, h("FFB0000410"))[-2:], b"\x90\x00")
        self.ctl("m1 remove", "m1 present")
        self.assertTrue(harness.wait_for(
            lambda: self.client.send(card, h("FFB0000410"))[0] == scard.SCARD_W_REMOVED_CARD,
            SETTLE))
        self.client.release(card)
        self.assertTrue(self.client.wait_state(0, scard.SCARD_STATE_PRESENT))
        card = self.client.card(0)
        self.assertEqual(self.client.atr(card), STORAGE_ATR)
        self.assertEqual(self.client.transmit(card, h("FFB0000410")).hex(), "6982")
        self.client.release(card)
        self.restore()

    def cpu_atr_or_none(self):
        rv, card = self.client.connect(0)
        if rv != scard.SCARD_S_SUCCESS:
            return None
        atr = self.client.atr(card)
        self.client.release(card)
        return atr

    def test_no_m1_card_for_block_commands(self):
        self.ctl("m1 remove")
        time.sleep(1.5)  # the field's card is still the CPU card: no removal to wait out
        card = self.client.card(0)
        for apdu in ("FFB0000410", "FFD6000410" + "00" * 16):
            with self.subTest(apdu=apdu[:4]):
                self.assertEqual(self.client.transmit(card, h(apdu)).hex(), "6986")
        self.client.release(card)
        self.restore()


class Unplug(StationTest):
    """The reader unplugged under pcscd and plugged in again."""

    def test_unplug_and_plug(self):
        handles = {slot: self.client.card(slot) for slot in (0, 1)}
        atrs = {slot: self.client.atr(handle) for slot, handle in handles.items()}
        self.ctl("reader unplug")
        for slot in handles:
            self.assertTrue(self.client.wait_state(slot, scard.SCARD_STATE_EMPTY), slot)
            rv, _ = self.client.send(handles[slot], h("0084000008"))
            self.assertNotEqual(rv, scard.SCARD_S_SUCCESS)
            self.client.release(handles[slot])
        self.ctl("reader plug")
        for slot in handles:
            self.assertTrue(self.client.wait_state(slot, scard.SCARD_STATE_PRESENT), slot)
            card = self.client.card(slot)
            self.assertEqual(self.client.atr(card), atrs[slot])
            self.assertEqual(self.client.transmit(card, h("0084000008"))[-2:], b"\x90\x00")
            self.client.release(card)


class SharedWithCorvex(StationTest):
    """Corvex in this process and pcscd with the driver on one reader at once: each gets
    its own answers. Corvex reads an M1 block; the pcscd client reads a 240-byte file of
    the CPU card (five answer pieces each) and a PSAM file."""
    block = bytes(range(0x30, 0x40))
    before_pcscd = (f"m1 setblock 4 {block.hex()}",)

    def corvex_reads(self, corvex, stop, outcome):
        key = (ctypes.c_ubyte * 6)(*([0xFF] * 6))
        data = (ctypes.c_ubyte * 16)()
        serial = ctypes.c_uint()
        while not stop.is_set():
            rc = corvex.M1_SearchCard(1, ctypes.byref(serial))
            rc = rc or corvex.M1_DirectAuthKey(0, 1, key)
            rc = rc or corvex.M1_ReadCard(4, data)
            outcome["rounds"] += 1
            if rc != 0 or bytes(data) != self.block:
                outcome["wrong"].append((rc, bytes(data).hex()))

    def test_both_get_their_own_answers(self):
        os.environ["CARDSTATION_VBUS"] = self.station.sim.bus  # read at Corvex's first open
        corvex = ctypes.CDLL(os.environ["CORVEX"])
        self.assertEqual(corvex.OpenUsb(0), 0)
        card, psam = self.client.card(0), self.client.card(1)
        self.assertEqual(self.client.transmit(card, h("00A4000C020018")), b"\x90\x00")
        self.assertEqual(self.client.transmit(psam, h("00A4000C020016")), b"\x90\x00")
        psam_file = self.client.transmit(psam, h("00B0000000"))
        stop, outcome = threading.Event(), {"rounds": 0, "wrong": []}
        thread = threading.Thread(target=self.corvex_reads, args=(corvex, stop, outcome))
        thread.start()
        wrong, rounds = [], 0
        try:
            end = time.monotonic() + 3.0
            while time.monotonic() < end:
                rounds += 1
                for handle, apdu, expected in ((card, "00B0000000", bytes(range(240)) + b"\x90\x00"),
                                               (psam, "00B0000000", psam_file)):
                    rv, answer = self.client.send(handle, h(apdu))
                    if rv != scard.SCARD_S_SUCCESS or answer != expected:
                        wrong.append((hex(rv & 0xFFFFFFFF), answer.hex()))
        finally:
            stop.set()
            thread.join(30)
            corvex.CloseUsb()
        self.assertEqual(wrong, [])
        self.assertEqual(outcome["wrong"], [])
        self.assertGreater(rounds, 5)
        self.assertGreater(outcome["rounds"], 5)


class InstalledTree(unittest.TestCase):
    """`cmake --install` into a fresh prefix; pcscd with the installed entry alone, the
    driver following CARDSTATION_VBUS; opensc-tool against it."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="cardstation-pcsc-prefix-")
        subprocess.run(["cmake", "--install", os.environ["BUILD_DIR"], "--prefix", cls.prefix],
                       check=True, capture_output=True, timeout=240)
        cls.driver = os.path.join(cls.prefix, "lib/pcsc/drivers/serial/libifd-cardstation.so")
        with open(os.path.join(cls.prefix, "etc/reader.conf.d/cardstation")) as f:
            cls.entry = f.read()
        # No DEVICENAME in the entry: the driver follows CARDSTATION_VBUS.
        cls.station = harness.Station(SIM, cls.driver, conf_text=cls.entry,
                                      pcscd_env=lambda bus: {"CARDSTATION_VBUS": bus})

    @classmethod
    def tearDownClass(cls):
        cls.station.close()
        subprocess.run(["rm", "-rf", cls.prefix])

    def opensc(self, *args):
        out = subprocess.run(["opensc-tool", *args], capture_output=True, text=True,
                             timeout=60, env=self.station.pcscd.client_env())
        return out.returncode, out.stdout + out.stderr

    def test_entry_and_driver(self):
        self.assertTrue(os.path.isfile(self.driver))
        lines = [line for line in self.entry.splitlines() if line and not line.startswith("#")]
        self.assertEqual(lines, ['FRIENDLYNAME "Station HID reader"', f"LIBPATH {self.driver}",
                                 "CHANNELID 0"])

    def test_opensc_tool(self):
        if not harness.wait_for(lambda: NAMES[0] in self.opensc("-l")[1], 15):
            self.fail(self.opensc("-l")[1])
        rc, listing = self.opensc("-l")
        self.assertEqual(rc, 0, listing)
        for name in NAMES:
            self.assertIn(name, listing)
        rc, atr = self.opensc("-r", "0", "-a")
        self.assertEqual(rc, 0, atr)
        self.assertIn("3b:8e:80:01", atr.lower())
        for reader in ("0", "1"):
            with self.subTest(reader=reader):
                rc, out = self.opensc("-r", reader, "-s", "00 84 00 00 08")
                self.assertEqual(rc, 0, out)
                self.assertIn("SW1=0x90, SW2=0x00", out)


if __name__ == "__main__":
    unittest.main()
