"""The development host's demo organisation: its box is admitted and renews its session."""

import json

from devhost import demo_box
from devhost.app import create_app
from vantix.qel.aaa.config import Config


def test_demo_box_is_admitted_and_renews(redis_url, stores, host_db, settings):
    assert not demo_box.seeded()
    demo_box.seed()
    demo_box.seed()  # writing it again replaces it
    assert demo_box.seeded()
    client = create_app(Config.snapshot()).test_client()

    response = client.get("/tunerfeed", query_string={"mac": demo_box.DEMO_MAC})
    assert response.status_code == 200
    answer = json.loads(response.data)
    assert answer["parpass"] == demo_box.DEMO_PARPASS
    assert list(answer["categories"]) == demo_box.CATEGORIES
    entries = [entry for group in answer["categories"].values() for entry in group]
    assert len(entries) == 30
    assert all(1 <= len(entry["epg"]) <= 3 for entry in entries)

    renewed = client.post("/tunerfeed/renew", query_string={"mac": demo_box.DEMO_MAC})
    assert renewed.status_code == 200
    assert list(json.loads(renewed.data)) == ["token"]
    assert json.loads(client.get("/").data)["routes"][-2:] == ["/tunerfeed", "/tunerfeed/renew"]
