#!/usr/bin/python3
"""A hostile IMAPS server for the tests, on 127.0.0.1: it greets, takes any login and answers
every command, except that it answers UID FETCH by trickling one byte at a time ("trickle") or
by an endless flood of untagged lines ("flood"). Prints its port, then serves until killed.

    hostile_imap.py MODE CERTFILE KEYFILE
"""
import socket
import ssl
import sys
import threading
import time

mode, certfile, keyfile = sys.argv[1:4]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certfile, keyfile)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)


def hostile_reply(conn):
    if mode == "trickle":
        # A literal announced, then one byte every half second: each byte arrives well within
        # any per-read time-out, and the reply never ends.
        conn.sendall(b"* 1 FETCH (UID 1 BODY[] {100000}\r\n")
        while True:
            conn.sendall(b"x")
            time.sleep(0.5)
    flood = b"* 1 EXISTS\r\n* OK [ALERT] nothing to see\r\n" * 2048
    while True:
        conn.sendall(flood)


def serve(raw):
    try:
        conn = context.wrap_socket(raw, server_side=True)
        conn.sendall(b"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hostile server ready\r\n")
        lines = conn.makefile("rb")
        while True:
            line = lines.readline()
            if not line:
                return
            words = line.rstrip(b"\r\n").split(b" ")
            tag, verb = words[0], b" ".join(words[1:3]).upper()
            if verb.startswith(b"CAPABILITY"):
                conn.sendall(b"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tag + b" OK\r\n")
            elif verb.startswith(b"AUTHENTICATE"):
                if len(words) < 4:
                    conn.sendall(b"+ \r\n")
                    lines.readline()
                conn.sendall(tag + b" OK logged in\r\n")
            elif verb.startswith(b"UID SEARCH"):
                conn.sendall(b"* SEARCH 1\r\n" + tag + b" OK\r\n")
            elif verb.startswith(b"UID FETCH"):
                hostile_reply(conn)
            elif verb.startswith(b"LOGOUT"):
                conn.sendall(b"* BYE\r\n" + tag + b" OK\r\n")
                return
            else:
                conn.sendall(tag + b" OK done\r\n")
    except (OSError, ssl.SSLError):
        pass


while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
