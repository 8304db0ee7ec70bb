"""python -m devhost [--settings FILE] [--host ADDRESS] [--port PORT]"""

import argparse
import logging
import tomllib

from devhost import metrics
from devhost.app import DEFAULTS, create_app


def main() -> None:
    parser = argparse.ArgumentParser(prog="devhost", description=__doc__)
    parser.add_argument("--settings", default=str(DEFAULTS), help="TOML settings file")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    arguments = parser.parse_args()

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(levelname)s %(message)s")
    with open(arguments.settings, "rb") as file:
        settings = tomllib.load(file)
    app = create_app(settings)
    metrics.prepare()
    app.run(host=arguments.host, port=arguments.port)


if __name__ == "__main__":
    main()
