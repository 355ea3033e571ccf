#!/usr/bin/python3
"""SMTP server for the mail tests, on loopback, built on aiosmtpd.

Listens with STARTTLS and AUTH (PLAIN, LOGIN) on one port, with implicit TLS and AUTH on a
second, and with neither on a third. Every accepted message is kept in the received directory as
NNNNNN.eml (the bytes as received) and NNNNNN.env (the envelope: "from", "rcpt", "conn", "tls" and
"auth" lines) so that tests can read back what arrived. Messages with a recipient in the domain
"imap.test" are also delivered into the given Maildir, the one Dovecot serves.

Test hooks, chosen by address: a sender starting with "refused-sender" is refused (553), a
recipient starting with "refuse" is refused (550), a subject starting with "REFUSE-DATA" is
refused after the data (554), and a recipient starting with "drop-after" closes the connection
right after the message was accepted. Refusals for now: a sender starting with "deferred-sender"
(451), a recipient starting with "defer" (450) and a subject starting with "DEFER-DATA" (452).
"""
import argparse
import asyncio
import itertools
import logging
import os
import ssl
import warnings
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

connection_ids = itertools.count(1)
message_ids = itertools.count(1)


class Handler:
    def __init__(self, received, maildir):
        self.received = received
        self.maildir = maildir

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if not hasattr(session, "tralvik_conn"):
            session.tralvik_conn = next(connection_ids)
        if address.startswith("refused-sender"):
            return "553 5.7.1 sender refused"
        if address.startswith("deferred-sender"):
            return "451 4.3.0 sender deferred"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refuse"):
            return "550 5.1.1 recipient refused"
        if address.startswith("defer"):
            return "450 4.2.1 recipient deferred"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        content = envelope.original_content or b""
        header_end = content.find(b"\r\n\r\n")
        headers = content[: header_end if header_end >= 0 else len(content)]
        if b"\nSubject: REFUSE-DATA" in b"\n" + headers:
            return "554 5.6.0 message refused"
        if b"\nSubject: DEFER-DATA" in b"\n" + headers:
            return "452 4.3.1 message deferred"
        number = next(message_ids)
        base = os.path.join(self.received, "%06d" % number)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(content)
        with open(base + ".env", "w", encoding="utf-8") as f:
            f.write("from: %s\n" % envelope.mail_from)
            for rcpt in envelope.rcpt_tos:
                f.write("rcpt: %s\n" % rcpt)
            f.write("conn: %d\n" % session.tralvik_conn)
            tls = session.ssl or server.transport.get_extra_info("ssl_object") is not None
            f.write("tls: %d\n" % (1 if tls else 0))
            login = getattr(session.auth_data, "login", None) if session.authenticated else None
            f.write("auth: %s\n" % (login.decode() if login else ""))
        # The .eml appears last, complete: tests wait for it.
        os.rename(base + ".eml.tmp", base + ".eml")
        if self.maildir and any(r.lower().endswith("@imap.test") for r in envelope.rcpt_tos):
            deliver(self.maildir, content)
        if any(r.startswith("drop-after") for r in envelope.rcpt_tos):
            asyncio.get_running_loop().call_later(0.05, server.transport.close)
        return "250 OK queued as %06d" % number


def deliver(maildir, content):
    st = os.stat(maildir)
    name = "%d.M%dP%d.tralvik-test-smtp" % (time.time(), time.time_ns() % 1000000, os.getpid())
    name += "Q%d" % next(message_ids)
    tmp = os.path.join(maildir, "tmp", name)
    with open(tmp, "wb") as f:
        f.write(content.replace(b"\r\n", b"\n"))
    os.chown(tmp, st.st_uid, st.st_gid)
    os.rename(tmp, os.path.join(maildir, "new", name))


def main():
    # aiosmtpd itself still touches its deprecated Session.login_data and logs a warning each time.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--received", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--starttls-port", type=int, required=True)
    parser.add_argument("--tls-port", type=int, required=True)
    parser.add_argument("--plain-port", type=int, required=True)
    parser.add_argument("--maildir")
    args = parser.parse_args()

    with open(args.password_file, encoding="utf-8") as f:
        password = f.readline().strip()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == args.user.encode() and auth_data.password == password.encode()
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    handler = Handler(args.received, args.maildir)
    common = dict(hostname="127.0.0.1", authenticator=authenticator, auth_exclude_mechanism=["CRAM-MD5"])
    controllers = [
        Controller(handler, port=args.starttls_port, tls_context=context, auth_require_tls=True, **common),
        Controller(handler, port=args.tls_port, ssl_context=context, auth_require_tls=False, **common),
        Controller(handler, port=args.plain_port, hostname="127.0.0.1"),
    ]
    for controller in controllers:
        controller.start()
    try:
        while True:
            time.sleep(3600)
    finally:
        for controller in controllers:
            controller.stop()


if __name__ == "__main__":
    main()
