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

    cache, _ = stores
    response = client.get("/tunerfeed", query_string={"mac": demo_box.DEMO_MAC})
    assert response.status_code == 200
    # The session cache: the box's answer, the hashed token and the access-token record.
    box_key = f"auth:mac:{demo_box.DEMO_MAC}".encode()
    assert len(cache.keys()) == 3 and box_key in cache.keys()
    answer = json.loads(response.data)
    assert answer["parpass"] == demo_box.DEMO_PARPASS
    assert list(answer["categories"]) == demo_box.CATEGORIES
    entries = [entry for group in answer["categories"].values() for entry in group]
    assert len(entries) == 30
    assert all(1 <= len(entry["epg"]) <= 3 for entry in entries)

    renewed = client.post("/tunerfeed/renew", query_string={"mac": demo_box.DEMO_MAC})
    assert renewed.status_code == 200
    assert list(json.loads(renewed.data)) == ["token"]
    # A renewal and another admission each add two keys (the box's answer is rewritten), and
    # every key lives for the session's lifetime.
    assert len(cache.keys()) == 5
    assert client.get("/tunerfeed", query_string={"mac": demo_box.DEMO_MAC}).status_code == 200
    assert len(cache.keys()) == 7
    lifetime = answer["lifetime"]
    assert all(lifetime - 10 < cache.ttl(key) <= lifetime for key in cache.keys())
    assert json.loads(client.get("/").data)["routes"][-2:] == ["/tunerfeed", "/tunerfeed/renew"]
