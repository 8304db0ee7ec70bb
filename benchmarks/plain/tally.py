"""The Prometheus exposition of the subscription metrics in plain Python with
prometheus_client: the metrics file read, one refresh request from a thread of its own, one
gauge family per row, rendered by generate_latest."""

import json
import threading
from collections.abc import Iterator

import requests
from flask import Response
from flask_restful import Resource
from prometheus_client import Metric, generate_latest

from vantix.qel.aaa.config import Config


class MetricCollector:
    def get_metric(self) -> list:
        with open(Config.get("METRICS_FILE")) as file:
            rows = json.load(file)
        threading.Thread(target=self.update_metric).start()
        return rows

    def update_metric(self) -> None:
        requests.get(Config.get("METRICS_REFRESH_URL"), timeout=(60, 60))

    def collect(self) -> Iterator[Metric]:
        for row in self.get_metric():
            family = Metric("orvela_aaa_subscriptions", "Accounts quantity per channel", "gauge")
            labels = {"ch": str(row["channel"]), "pkg": str(row["package"])}
            labels["org"] = str(row["domain"])
            family.add_sample("orvela_aaa_subscriptions", labels, row["quantity"])
            yield family


class APIMetrics(Resource):
    def get(self) -> Response:
        return Response(generate_latest(MetricCollector()), mimetype="text/plain")
