"""python -m devhost [--settings FILE] [--host ADDRESS] [--port PORT]"""

import argparse
import logging
import signal
import sys

from devhost import demo_isp, demo_platform, local
from devhost.app import DEFAULTS, create_app, load_settings


def main() -> None:
    parser = argparse.ArgumentParser(prog="devhost", description=__doc__)
    parser.add_argument("--settings", default=str(DEFAULTS), help="TOML settings file")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    arguments = parser.parse_args()

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(levelname)s %(message)s")
    # A SIGTERM or SIGHUP ends the host as a Ctrl-C does: what it started stops with it.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda *_: sys.exit(0))
    with local.servers(load_settings(arguments.settings)) as settings:
        app = create_app(settings)
        demo_isp.start()
        demo_platform.start()
        app.run(host=arguments.host, port=arguments.port)


if __name__ == "__main__":
    main()
