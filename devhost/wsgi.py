"""The development host as a WSGI application, for a production server:

    DEVHOST_SETTINGS=FILE gunicorn --workers $(nproc) --bind 127.0.0.1:8000 devhost.wsgi:app

Sync workers, one per core, serve the box API best (the README says why). DEVHOST_SETTINGS
names the TOML settings file (the embedded defaults when unset). Each worker process serves
the demo ISP's and the demo platform services' ports as well. The SQLite file defaults to
`.devhost/` as under `python -m devhost`; the Redis URLs are used as they are (no server of
the host's own).
"""

import logging
import os

from devhost import demo_isp, demo_platform, local, metrics
from devhost.app import DEFAULTS, create_app, load_settings

logging.basicConfig(level=logging.INFO, format="%(asctime)s %(levelname)s %(message)s")
app = create_app(local.with_database(load_settings(os.environ.get("DEVHOST_SETTINGS", DEFAULTS))))
demo_isp.start()
metrics.prepare()
demo_platform.start()
