"""python -m devhost [serve | seed-demo] [--settings FILE] [--host ADDRESS] [--port PORT]

serve (the default) starts the development host; on the embedded defaults it first writes
the demo organisation of the box channel API when it is missing. seed-demo writes (or
rewrites) the demo organisation into the configured database and channel store.
"""

import argparse
import logging
import tomllib

from devhost import demo_box
from devhost.app import DEFAULTS, create_app

logger = logging.getLogger("devhost")


def main() -> None:
    parser = argparse.ArgumentParser(prog="devhost", description=__doc__.splitlines()[0])
    parser.add_argument("command", nargs="?", choices=["serve", "seed-demo"], default="serve")
    parser.add_argument("--settings", help="TOML settings file (default: the embedded defaults)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    arguments = parser.parse_args()

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(levelname)s %(message)s")
    with open(arguments.settings or DEFAULTS, "rb") as file:
        settings = tomllib.load(file)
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
    app.run(host=arguments.host, port=arguments.port)


if __name__ == "__main__":
    main()
