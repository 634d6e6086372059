#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that holds every byte for a fixed time in each direction, so a
benchmark on loopback sees the round trips of a real network.

Usage: latency_relay.py TARGET-PORT ONE-WAY-MS PORT-FILE; listens on a free loopback port,
writes it to PORT-FILE once listening, and forwards each connection to 127.0.0.1:TARGET-PORT.
Each chunk read on one side is written to the other ONE-WAY-MS after it arrived, in order;
an end of stream is passed on the same way. Runs until it is killed.
"""
import asyncio
import os
import sys


async def pump(reader, writer, delay):
    """Reads as the bytes come and writes each chunk once it is DELAY old, so a slow writer
    never holds back the reading that stamps the arrival times."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read():
        try:
            while chunk := await reader.read(1 << 16):
                queue.put_nowait((loop.time() + delay, chunk))
        except OSError:
            pass  # a reset ends this direction as its end of stream would
        queue.put_nowait((loop.time() + delay, b""))

    reading = asyncio.create_task(read())
    try:
        while True:
            due, chunk = await queue.get()
            await asyncio.sleep(max(0.0, due - loop.time()))
            if not chunk:
                break
            writer.write(chunk)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()
    finally:
        reading.cancel()


async def relay(target_port, delay, client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(
            pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay)
        )
    except OSError:
        pass  # a reset on either side ends both
    finally:
        client_writer.close()
        server_writer.close()


async def main(target_port, delay, port_file):
    server = await asyncio.start_server(
        lambda r, w: relay(target_port, delay, r, w), "127.0.0.1", 0
    )
    port = server.sockets[0].getsockname()[1]
    # Written whole and then renamed, so a reader never sees half a number.
    with open(port_file + ".tmp", "w") as f:
        f.write(f"{port}\n")
    os.replace(port_file + ".tmp", port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: latency_relay.py TARGET-PORT ONE-WAY-MS PORT-FILE")
    asyncio.run(main(int(sys.argv[1]), float(sys.argv[2]) / 1000, sys.argv[3]))
