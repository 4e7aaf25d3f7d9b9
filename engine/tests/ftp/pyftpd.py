"""FTP server for the engine tests: pyftpdlib on 127.0.0.1 with one user whose home is --root.

--no-mlsd hides MLSD and MLST, so clients have to read LIST.

--listings DIR scripts listings: when DIR holds a file named by the hex of a folder's server path
("/" for the root), every listing of that folder (MLSD, LIST, NLST) answers the lines of that
file instead of the folder's content. Each line of the file is "x" followed by the hex of the raw
bytes to send; each is sent with CR LF after it. That way names with "/", "..", CR, LF or NUL
reach the client exactly as a hostile server would send them.

--commands FILE appends every command the server receives to FILE, one a line (PASS hidden).

--faults FILE scripts passing faults: each line is "VERB reply". The next command VERB gets the
reply instead of being run, and the line is used up. The reply "!delete" runs the command after
deleting the file it names, as another machine's clean-up would.

Behaviours of servers met in the field:
--no-rename             RNFR and RNTO are unknown commands.
--rename-no-replace     RNTO is refused when the target exists (as IIS does by default).
--no-dot-names          STOR is refused for names beginning with "."
--no-mfmt               MFMT is unknown, so uploads keep the time of the upload.
--fold-case             names are matched ignoring case, as on a Windows server: "a.txt" reaches
                        an existing "A.txt", and STOR of "a.txt" replaces it.
"""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--listings")
    parser.add_argument("--commands")
    parser.add_argument("--faults")
    parser.add_argument("--no-rename", action="store_true")
    parser.add_argument("--rename-no-replace", action="store_true")
    parser.add_argument("--no-dot-names", action="store_true")
    parser.add_argument("--no-mfmt", action="store_true")
    parser.add_argument("--fold-case", action="store_true")
    args = parser.parse_args()

    def scripted(handler, path):
        if not args.listings:
            return None
        folder = handler.fs.fs2ftp(path)
        name = os.path.join(args.listings, folder.encode("utf-8", "surrogateescape").hex())
        try:
            with open(name, "r", encoding="ascii") as listing:
                lines = [line.strip() for line in listing]
        except FileNotFoundError:
            return None
        return b"".join(bytes.fromhex(line[1:]) + b"\r\n" for line in lines if line.startswith("x"))

    def take_fault(cmd):
        if not args.faults:
            return None
        try:
            with open(args.faults, "r", encoding="utf-8") as faults:
                lines = faults.read().splitlines()
        except FileNotFoundError:
            return None
        for i, line in enumerate(lines):
            verb, _, reply = line.partition(" ")
            if verb.upper() == cmd:
                del lines[i]
                with open(args.faults, "w", encoding="utf-8") as faults:
                    faults.write("".join(rest + "\n" for rest in lines))
                return reply
        return None

    class Handler(FTPHandler):
        def _listing(self, path, command, real):
            data = scripted(self, path)
            if data is None:
                return real(self, path)
            self.push_dtp_data(data, cmd=command)
            return path

        def ftp_LIST(self, path):
            return self._listing(path, "LIST", FTPHandler.ftp_LIST)

        def ftp_MLSD(self, path):
            return self._listing(path, "MLSD", FTPHandler.ftp_MLSD)

        def ftp_NLST(self, path):
            return self._listing(path, "NLST", FTPHandler.ftp_NLST)

        def pre_process_command(self, line, cmd, arg):
            if args.commands:
                with open(args.commands, "a", encoding="utf-8", errors="surrogateescape") as log:
                    log.write(("PASS ***" if cmd == "PASS" else line) + "\n")
            fault = take_fault(cmd)
            if fault == "!delete":
                try:
                    os.remove(self.fs.ftp2fs(arg))
                except OSError:
                    pass
            elif fault is not None:
                self.respond(fault)
                return None
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_STOR(self, file, mode="w"):
            if args.no_dot_names and os.path.basename(file).startswith("."):
                self.respond("553 Prohibited file name.")
                return None
            return FTPHandler.ftp_STOR(self, file, mode)

        def ftp_RNTO(self, path):
            if args.rename_no_replace and self._rnfr and os.path.lexists(path):
                self._rnfr = None
                self.respond("550 Cannot create a file when that file already exists.")
                return None
            return FTPHandler.ftp_RNTO(self, path)

    class FoldingFS(AbstractedFS):
        def ftp2fs(self, ftppath):
            real = AbstractedFS.ftp2fs(self, ftppath)
            relative = os.path.relpath(real, self.root)
            if relative == ".":
                return real
            resolved = self.root
            for part in relative.split(os.sep):
                try:
                    match = next((n for n in os.listdir(resolved) if n.lower() == part.lower()), part)
                except OSError:
                    match = part
                resolved = os.path.join(resolved, match)
            return resolved

    if args.fold_case:
        Handler.abstracted_fs = FoldingFS

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    Handler.banner = "Test server ready."
    hidden = set()
    if args.no_mlsd:
        hidden |= {"MLSD", "MLST"}
    if args.no_rename:
        hidden |= {"RNFR", "RNTO"}
    if args.no_mfmt:
        hidden.add("MFMT")
    Handler.proto_cmds = {name: info for name, info in FTPHandler.proto_cmds.items() if name not in hidden}

    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
