"""The host's request-scoped database handles, stores, token issuing and account services."""

import json
from datetime import datetime, timedelta

import pytest
from flask import Flask
from sqlalchemy import text

from vantix.qel.aaa import database
from vantix.qel.aaa.account import AccountRepository, AccountService
from vantix.qel.aaa.auth import Auth
from vantix.qel.aaa.broker import Broker
from vantix.qel.aaa.database import DBAdmin, with_db
from vantix.qel.aaa.exceptions import HTTPTooManySessionsError, HTTPUserBlockedError
from vantix.qel.aaa.package import DefaultSubscriptionRepository, SubscriptionRepository


def add(db, *rows):
    db.session.add_all(rows)
    db.session.commit()


@pytest.fixture
def account(host_db):
    row = host_db.Account(id=1, username="alice", email="a@example.net", parpass="1234")
    add(host_db, row)
    return row


def test_with_db_hands_over_the_handle_as_it_stands(host_db, monkeypatch):
    class Resource:
        @with_db
        def get(self, DB, value):
            return DB, value

    assert Resource().get(7) == (host_db, 7)
    other = database.Database("sqlite://")
    monkeypatch.setattr(database, "DB", other)
    assert Resource().get(value=8) == (other, 8)
    assert Resource.get.__name__ == "get"


def test_request_end_rolls_back_what_was_left(host_db):
    app = Flask("t")
    database.init_app(app)

    @app.get("/")
    def handler():
        host_db.session.add(host_db.Account(id=5, username="left"))
        host_db.session.flush()
        return "ok"

    assert app.test_client().get("/").status_code == 200
    assert host_db.on("Account").query.get(5) is None


def test_organisation_databases(tmp_path, settings):
    urls = {d: f"sqlite:///{tmp_path / d}.sqlite3" for d in ("a.net", "b.net")}
    settings.update(
        DATABASE_URL=f"sqlite:///{tmp_path / 'host.sqlite3'}",
        ORGANISATIONS={"a.net": {"database_url": urls["a.net"]}, "c.net": {}},
    )
    for domain, name in (("a.net", "A"), ("c.net", "C")):
        with DBAdmin(domain) as admin:
            admin.session.execute(
                text("INSERT INTO subscription (id, name) VALUES (1, :n)"), {"n": name}
            )
            admin.session.commit()
    with DBAdmin("a.net") as admin:
        rows = admin.session.execute(text("SELECT name FROM subscription")).all()
        assert [row._mapping["name"] for row in rows] == ["A"]
    with DBAdmin("unknown.net") as admin:  # falls back to DATABASE_URL, as c.net does
        assert admin.session.execute(text("SELECT name FROM subscription")).scalar() == "C"


def test_stores_follow_settings_and_assignment(stores, monkeypatch):
    cache, channels = stores
    Broker.L8.set("k", "session")
    Broker.GBROKER.set("k", "channel")
    assert (cache.get("k"), channels.get("k")) == (b"session", b"channel")
    monkeypatch.setattr(Broker, "L8", channels)
    assert Broker.L8.get("k") == b"channel"


def grants(host_db, *, own=(), defaults=(), fixed=()):
    gids = {"g1", "g2", "g3"}
    add(host_db, *(host_db.Channel(gid=g, fixed=g in fixed) for g in sorted(gids)))
    add(
        host_db,
        host_db.Subscription(id=1, name="basic", type="custom"),
        host_db.Subscription(id=2, name="sports", type="custom"),
        host_db.Subscription(id=3, name="all", type="full"),
    )
    add(
        host_db,
        host_db.SubscriptionChannel(sub_id=1, ch_gid="g1"),
        host_db.SubscriptionChannel(sub_id=2, ch_gid="g2"),
        host_db.SubscriptionChannel(sub_id=2, ch_gid="g3"),
    )
    add(host_db, *(host_db.AccountSubscription(acc_id=1, sub_id=s) for s in own))
    add(host_db, *(host_db.DefaultSubscription(sub_id=s) for s in defaults))


@pytest.mark.parametrize(
    "own, defaults, fixed, chgids, withheld",
    [
        ((1,), (), (), ["g1"], []),
        ((1,), (2,), ("g3",), ["g1", "g2", "g3"], ["g3"]),
        ((2,), (), ("g3",), ["g2", "g3"], []),
        ((1,), (3,), ("g3",), ["*"], []),
        ((), (), (), [], []),
    ],
)
def test_admission_writes_the_session_records(
    host_db, stores, account, settings, own, defaults, fixed, chgids, withheld
):
    cache, _ = stores
    settings.update(SESSION_LIFETIME=600)
    grants(host_db, own=own, defaults=defaults, fixed=fixed)
    answer = Auth.auth_account(host_db, account)
    assert answer["status"] == 200
    data = answer["data"]
    assert (data["plain_parpass"], data["lifetime"]) == ("1234", 600)
    token = data["token"]
    assert cache.get(f"token:hashed:{data['access_token_hashed']}").decode() == token
    record = json.loads(cache.get(token))
    assert record == {"rt": record["rt"], "chgids": chgids, "chgids_fixeds_not_granted": withheld}
    assert 590 < cache.ttl(token) <= 600
    row = host_db.on("RefreshToken").query.get(record["rt"])
    assert row.account is account
    assert host_db.on("RefreshToken").query.filter_by(token=record["rt"]).first() is row


def test_blocked_and_session_limit(host_db, stores, account):
    account.blocked = True
    host_db.session.commit()
    with pytest.raises(HTTPUserBlockedError):
        Auth.auth_account(host_db, account)
    account.blocked, account.max_sessions = False, 2
    host_db.session.commit()
    first = Auth.auth_account(host_db, account)["data"]
    Auth.auth_account(host_db, account)
    with pytest.raises(HTTPTooManySessionsError):
        Auth.auth_account(host_db, account)
    # Renewing a session at the limit is no new session.
    cache, _ = stores
    rt = json.loads(cache.get(first["token"]))["rt"]
    renewed = Auth.gen_access_token(host_db, host_db.on("RefreshToken").query.get(rt))
    assert set(renewed) == {"token", "access_token_hashed", "plain_parpass", "lifetime"}
    assert renewed["token"] != first["token"]
    assert json.loads(cache.get(renewed["token"]))["rt"] == rt
    account.blocked = True
    host_db.session.commit()
    with pytest.raises(HTTPUserBlockedError):
        Auth.gen_access_token(host_db, host_db.on("RefreshToken").query.get(rt))


def test_a_new_session_removes_the_accounts_expired_ones(host_db, stores, account):
    now = datetime.now()
    add(host_db, host_db.Account(id=2, username="bob"))
    add(
        host_db,
        host_db.RefreshToken(token="old", acc_id=1, expires_at=now - timedelta(seconds=1)),
        host_db.RefreshToken(token="older", acc_id=1, expires_at=now - timedelta(days=3)),
        host_db.RefreshToken(token="live", acc_id=1, expires_at=now + timedelta(hours=1)),
        host_db.RefreshToken(token="bob's", acc_id=2, expires_at=now - timedelta(days=3)),
    )
    cache, _ = stores
    data = Auth.auth_account(host_db, account)["data"]
    new = json.loads(cache.get(data["token"]))["rt"]
    tokens = {row.token for row in host_db.on("RefreshToken").query.all()}
    assert tokens == {"live", "bob's", new}


def test_account_of_a_device(host_db, account):
    add(
        host_db,
        host_db.Device(id=9, mac_address="AA"),
        host_db.AccountDevice(device_id=9, acc_id=1),
    )
    service = AccountService(
        AccountRepository(host_db),
        SubscriptionRepository(host_db),
        DefaultSubscriptionRepository(host_db),
    )
    assert service.find_account_by_device_id(9) is account
    assert service.find_account_by_device_id(10) is None


def test_with_parent_follows_the_relationship_without_legacy_warning(host_db, account):
    import warnings

    add(host_db, host_db.RefreshToken(token="rt-1", acc_id=1))
    row = host_db.on("RefreshToken").query.get("rt-1")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert host_db.on("Account").query.with_parent(row).first() is account


def test_default_video_service_url_takes_a_path(settings):
    from vantix.qel.aaa.config import VOD, Config

    settings.load({})
    assert VOD.get_url() + "profile-vod/a%40b" == "http://127.0.0.1:8081/profile-vod/a%40b"
    Config.update(VOD_URL="https://vod.example.net/api/")
    assert VOD.get_url() == "https://vod.example.net/api/"
