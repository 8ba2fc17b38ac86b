"""WebSocket echo server for the client tests: every message comes back as it came (text or binary).
Optionally over TLS and with a heartbeat that drops a client which leaves its pings unanswered.
A client that opens /ticks/<n>/<ms> also gets n text messages "tick <i>" (i from 1), one every <ms>
milliseconds (0: as fast as the connection takes them), while its own messages are still echoed.
A client that opens /stall... gets the first bytes of a text frame that never completes, so that its reader
waits inside that frame.
With --closes FILE, a line "<path> <code>" is added to FILE as each connection ends: the status code of the
close frame the client sent (1005 for one without a code), or "none" when none came."""
import argparse
import asyncio
import ssl

import websockets


async def ticks(ws, count, pause):
    try:
        for i in range(1, count + 1):
            await ws.send("tick %d" % i)
            await asyncio.sleep(pause / 1000.0)
    except websockets.ConnectionClosed:
        pass


CLOSES = None


async def echo(ws, path=None):
    if path is None:
        path = ws.path if hasattr(ws, "path") else ws.request.path
    pusher = None
    if path.startswith("/ticks/"):
        count, pause = (int(v) for v in path.split("/")[2:4])
        pusher = asyncio.ensure_future(ticks(ws, count, pause))
    if path.startswith("/stall"):
        ws.transport.write(b"\x81\x10half")
    try:
        async for message in ws:
            await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    finally:
        if pusher:
            pusher.cancel()
        if CLOSES:
            code = ws.close_rcvd.code if ws.close_rcvd is not None else "none"
            with open(CLOSES, "a", encoding="utf-8") as f:
                f.write("%s %s\n" % (path, code))


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--ping-interval", type=float, default=0)
    ap.add_argument("--ping-timeout", type=float, default=0)
    ap.add_argument("--closes")
    a = ap.parse_args()
    global CLOSES
    CLOSES = a.closes
    context = None
    if a.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.cert, a.key)
    async with websockets.serve(echo, "127.0.0.1", a.port, ssl=context, max_size=None,
                                ping_interval=a.ping_interval or None,
                                ping_timeout=a.ping_timeout or None):
        await asyncio.Future()


asyncio.run(main())
