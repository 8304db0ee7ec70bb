"""python -m devhost [serve | seed-demo] [--settings FILE] [--host ADDRESS] [--port PORT]

serve (the default) starts the development host; on the embedded defaults it first writes
the demo organisation of the box channel API when it is missing. seed-demo writes (or
rewrites) the demo organisation into the configured database and channel store.
"""

import argparse
import logging
import signal
import sys

from devhost import demo_box, demo_isp, demo_platform, local, metrics
from devhost.app import DEFAULTS, create_app, load_settings

logger = logging.getLogger("devhost")


def main() -> None:
    parser = argparse.ArgumentParser(prog="devhost", description=__doc__.splitlines()[0])
    parser.add_argument("command", nargs="?", choices=["serve", "seed-demo"], default="serve")
    parser.add_argument("--settings", help="TOML settings file (default: the embedded defaults)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    arguments = parser.parse_args()

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(levelname)s %(message)s")
    # A SIGTERM or SIGHUP ends the host as a Ctrl-C does: what it started stops with it.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda *_: sys.exit(0))
    with local.servers(load_settings(arguments.settings or DEFAULTS)) as settings:
        app = create_app(settings)
        if arguments.command == "seed-demo":
            demo_box.seed()
            print(f"demo organisation written: box {demo_box.DEMO_MAC}")
            return
        if arguments.settings is None:
            try:
                if not demo_box.seeded():
                    demo_box.seed()
                    logger.info("demo organisation written: box %s", demo_box.DEMO_MAC)
            except Exception as error:
                logger.warning("demo organisation not written: %s", error)
        demo_isp.start()
        metrics.prepare()
        demo_platform.start()
        app.run(host=arguments.host, port=arguments.port)


if __name__ == "__main__":
    main()
