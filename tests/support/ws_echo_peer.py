"""WebSocket echo server for the client tests: every message comes back as it came (text or binary).
Optionally over TLS and with a heartbeat that drops a client which leaves its pings unanswered."""
import argparse
import asyncio
import ssl

import websockets


async def echo(ws, path=None):
    try:
        async for message in ws:
            await ws.send(message)
    except websockets.ConnectionClosed:
        pass


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--ping-interval", type=float, default=0)
    ap.add_argument("--ping-timeout", type=float, default=0)
    a = ap.parse_args()
    context = None
    if a.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.cert, a.key)
    async with websockets.serve(echo, "127.0.0.1", a.port, ssl=context, max_size=None,
                                ping_interval=a.ping_interval or None,
                                ping_timeout=a.ping_timeout or None):
        await asyncio.Future()


asyncio.run(main())
