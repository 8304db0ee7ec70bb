"""Prometheus exposition of the subscription metrics: ROWS rows in the metrics file, one
`APIMetrics` answer against the same answer built in plain Python with prometheus_client
(read the file, one refresh thread, one gauge family per row, generate_latest), measured in
the same run; prints both times and their ratio. Not a test; run it to compare changes:

    .venv/bin/python benchmarks/metrics_exposition.py [--rows N] [--repeat N]
"""

import argparse
import json
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

import requests  # noqa: E402
from flask import Flask, Response  # noqa: E402
from flask_restful import Api, Resource  # noqa: E402
from prometheus_client import Metric, generate_latest  # noqa: E402

from support.peer import Peer  # noqa: E402
from vantix.qel.aaa.config import Config  # noqa: E402
from vantix.qel.aaa.tally import APIMetrics  # noqa: E402


class PlainCollector:
    """The same steps in plain Python."""

    def get_metric(self):
        with open(Config.get("METRICS_FILE")) as file:
            rows = json.load(file)
        threading.Thread(target=self.update_metric).start()
        return rows

    def update_metric(self):
        requests.get(Config.get("METRICS_REFRESH_URL"), timeout=(60, 60))

    def collect(self):
        for row in self.get_metric():
            family = Metric("orvela_aaa_subscriptions", "Accounts quantity per channel", "gauge")
            labels = {"ch": str(row["channel"]), "pkg": str(row["package"])}
            labels["org"] = str(row["domain"])
            family.add_sample("orvela_aaa_subscriptions", labels, row["quantity"])
            yield family


class PlainMetrics(Resource):
    def get(self):
        return Response(generate_latest(PlainCollector()), mimetype="text/plain")


def metrics_rows(count: int) -> list[dict]:
    """Full, custom and svod rows in the proportions of a mid-sized installation."""
    rows = []
    for n in range(count):
        domain = f"isp{n % 40}.example.net"
        if n % 10 < 6:
            rows.append(
                {
                    "channel": f"ch{n % 300}",
                    "quantity": n % 977,
                    "package": "Total",
                    "domain": domain,
                }
            )
        elif n % 10 < 9:
            rows.append(
                {
                    "quantity": n % 503,
                    "package": f"Pacote {n % 25}",
                    "channel": f"ch{n % 300}",
                    "domain": domain,
                }
            )
        else:
            rows.append(
                {
                    "quantity": n % 89,
                    "name": f"Cinéma {n % 7}",
                    "domain": domain,
                    "channel": "",
                    "package": f"Cinéma {n % 7}",
                }
            )
    return rows


def wait_for_refreshes() -> None:
    """Waits until the refresh threads of both answers have ended."""
    while any(not thread.daemon for thread in threading.enumerate()[1:]):
        time.sleep(0.01)


def timed(client, path: str) -> tuple[float, bytes]:
    began = time.perf_counter()
    answer = client.get(path)
    elapsed = time.perf_counter() - began
    assert answer.status_code == 200, answer.status_code
    wait_for_refreshes()
    return elapsed, answer.data


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=5)
    arguments = parser.parse_args()

    listener = Peer()
    listener.on("GET", "/metrics/json/update", json=None)
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "metrics.json"
        path.write_text(json.dumps(metrics_rows(arguments.rows)))
        Config.update(
            METRICS_FILE=str(path), METRICS_REFRESH_URL=listener.url + "/metrics/json/update"
        )

        app = Flask(__name__)
        api = Api(app)
        api.add_resource(APIMetrics, "/metrics")
        api.add_resource(PlainMetrics, "/plain")
        client = app.test_client()

        module, plain = [], []
        for _ in range(arguments.repeat):
            elapsed, module_text = timed(client, "/metrics")
            module.append(elapsed)
            elapsed, plain_text = timed(client, "/plain")
            plain.append(elapsed)
            assert module_text == plain_text
    listener.close()

    best_module, best_plain = min(module), min(plain)
    print(f"rows: {arguments.rows}, best of {arguments.repeat}")
    print(f"APIMetrics answer:          {best_module * 1000:8.1f} ms")
    print(f"plain Python with prometheus_client: {best_plain * 1000:8.1f} ms")
    print(f"ratio (module / plain):     {best_module / best_plain:8.3f}")


if __name__ == "__main__":
    main()
