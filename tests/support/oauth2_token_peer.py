"""OAuth2 token endpoint for the client tests: decodes the client-credentials form on the server side and
answers only when every field arrived whole and exactly once.
  POST /token           200 {"access_token": "token-<n>", "token_type": "Bearer", "expires_in": 3600} for the
                        expected form (n counts the tokens handed out), else 401 {"error": "invalid_client",
                        "error_description": what was wrong}
  POST /token-forever   the same without "expires_in"
  POST /html            500 with an HTML page
  POST /redirect?to=URL 307 to URL with an empty body
Every request is appended to --log as one JSON line (path, Content-Type values, raw body)."""
import argparse
import json
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FORM_TYPE = "application/x-www-form-urlencoded"


def form_problem(handler, body, expected):
    types = handler.headers.get_all("Content-Type") or []
    if types != [FORM_TYPE]:
        return "Content-Type lines: %r" % types
    try:
        pairs = urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True, strict_parsing=True,
                                       errors="strict")
    except (ValueError, UnicodeDecodeError) as e:
        return "form does not decode: %s" % e
    if pairs != expected:
        return "form fields %r, expected %r" % (pairs, expected)
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json", extra=()):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_POST(self):
        server = self.server
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        url = urllib.parse.urlsplit(self.path)
        with server.lock:
            with open(server.args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps({"path": url.path, "content_type": self.headers.get_all("Content-Type") or [],
                                    "body": body.decode("latin-1")}) + "\n")
        if url.path == "/html":
            self.answer(500, "<html><body><h1>Internal Server Error</h1></body></html>", "text/html")
            return
        if url.path == "/redirect":
            to = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.answer(307, "", "text/plain", [("Location", to)])
            return
        if url.path not in ("/token", "/token-forever"):
            self.answer(404, json.dumps({"error": "not_found"}))
            return
        expected = [("grant_type", "client_credentials"), ("client_id", server.args.client_id),
                    ("client_secret", server.args.client_secret)]
        if server.args.scope:
            expected.append(("scope", server.args.scope))
        problem = form_problem(self, body, expected)
        if problem:
            self.answer(401, json.dumps({"error": "invalid_client", "error_description": problem}))
            return
        with server.lock:
            server.issued += 1
            token = "token-%d" % server.issued
        answer = {"access_token": token, "token_type": "Bearer"}
        if url.path == "/token":
            answer["expires_in"] = 3600
        self.answer(200, json.dumps(answer))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--client-id", required=True)
    parser.add_argument("--client-secret", required=True)
    parser.add_argument("--scope", default="")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.args = args
    server.lock = threading.Lock()
    server.issued = 0
    server.serve_forever()


if __name__ == "__main__":
    main()
