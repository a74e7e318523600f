#!/usr/bin/python3
# Script clients of Kelvane's SCPI socket, as a test engineer's pyvisa script would be:
#   scpi_clients.py PORT CLIENTS QUERIES IDN
# Each client checks the supply's identification, then asks QUERIES queries that the
# scripted instrument answers by naming them; every reply must be its own query's.
import sys
import threading

import pyvisa

port, clients, queries, idn = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
resources = pyvisa.ResourceManager("@py")
faults = []


def client(number):
    try:
        inst = resources.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET",
                                       read_termination="\n", write_termination="\n", timeout=20000)
        got = inst.query("*IDN?")
        if got != idn:
            faults.append(f"client {number}: *IDN? gave {got!r}")
        for k in range(queries):
            asked = f"C{number}:Q{k}?"
            got = inst.query(asked)
            if got != asked:
                faults.append(f"client {number}: {asked} gave {got!r}")
                break
        inst.close()
    except Exception as error:  # the test prints what went wrong
        faults.append(f"client {number}: {error!r}")


threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("\n".join(faults) if faults else "ok")
sys.exit(1 if faults else 0)
