"""E-mail confirmation: POST mails a link, GET tells whether the address is confirmed, and
the PATCH of the link's code applies it (test_change.py covers PATCH in detail)."""

import json
import random
import re
from datetime import UTC, datetime

import pytest

from tests.postdesk.conftest import ACCESS_TOKEN, DOMAIN, MAIL_TOKEN, PUBLIC_HOST, rows
from vantix.qel.aaa import postdesk

HEADERS = {"Domain": DOMAIN, "Host": PUBLIC_HOST}


def post(client, headers=HEADERS, **query):
    return client.post("/confirmation", query_string=query, headers=headers)


def answer(response):
    return response.status_code, response.get_json()


def code_in(mail) -> str:
    return re.search(r"/confirmation\?hash=([0-9a-f]+)\"", mail.html).group(1)


def test_a_mailed_link_confirms_the_address(client, smtp, services, db):
    get = {"query_string": {"t": ACCESS_TOKEN}}
    assert answer(client.get("/confirmation", **get)) == (404, {"status": "404"})

    response = post(client, t=ACCESS_TOKEN, email="ana@new.example")
    assert answer(response) == (200, {"status": "200"})
    (mail,) = smtp.mails
    assert mail.rcpt_tos == ["ana@new.example"]
    code = code_in(mail)
    assert re.fullmatch("[0-9a-f]{128}", code)
    (pending,) = rows(db, "HashEmailValidation")
    assert (pending.acc_id, pending.hash, pending.email) == (1, code, "ana@new.example")

    response = client.patch("/confirmation", query_string={"hash": code}, headers=HEADERS)
    assert answer(response) == (200, 200)
    (account,) = rows(db, "Account", id=1)
    assert (account.email, account.validated_email, account.managerurl) == (
        "ana@new.example",
        True,
        PUBLIC_HOST,
    )
    assert rows(db, "HashEmailValidation") == []
    assert [(r.method, r.path) for r in services.requests[1:]] == [
        ("PUT", "/vod/profile-vod/ana%40new.example"),
        ("PUT", "/store"),
    ]
    assert answer(client.get("/confirmation", **get)) == (200, 200)


# (what the session cache holds under the token, or None, and the answer's message)
TOKEN_CASES = [
    (None, "Invalid token"),
    ("", "Invalid token"),
    ("not json", "Invalid token format"),
    (json.dumps({"chgids": "*"}), "Invalid refresh token"),
    (json.dumps({"rt": ""}), "Invalid refresh token"),
    (json.dumps({"rt": "rt-nobody"}), "Refresh token not found"),
    (json.dumps(["rt-ana"]), "'list' object has no attribute 'get'"),
]


@pytest.mark.parametrize("stored, message", TOKEN_CASES)
def test_post_refuses_a_token_without_a_session(client, cache, smtp, db, stored, message):
    cache.delete(ACCESS_TOKEN)
    if stored is not None:
        cache.set(ACCESS_TOKEN, stored)
    response = post(client, t=ACCESS_TOKEN, email="ana@new.example")
    assert answer(response) == (400, {"status": "400", "message": message})
    assert smtp.mails == [] and rows(db, "HashEmailValidation") == []


@pytest.mark.parametrize("query", [{}, {"t": ""}])
def test_post_without_a_token(client, query):
    assert answer(post(client, email="a@x.example", **query)) == (
        400,
        {"status": "400", "message": "Missing token"},
    )


def test_post_for_a_session_without_account(client, db, cache):
    db.session.add(db.RefreshToken(token="rt-orphan", acc_id=99))
    db.session.commit()
    db.end_session()
    cache.set("access-orphan", json.dumps({"rt": "rt-orphan"}))
    assert answer(post(client, t="access-orphan", email="a@x.example")) == (
        400,
        {"status": "400", "message": "Account not found"},
    )


def test_post_replaces_the_pending_confirmations(client, db, smtp):
    for code in ("old1", "old2"):
        db.session.add(db.HashEmailValidation(acc_id=1, hash=code, email="x@x.example"))
    db.session.add(db.HashEmailValidation(acc_id=2, hash="rui", email="y@x.example"))
    db.session.commit()
    db.end_session()
    assert post(client, t=ACCESS_TOKEN, email="ana@new.example").status_code == 200
    assert [r.hash for r in rows(db, "HashEmailValidation", acc_id=1)] == [code_in(smtp.mails[0])]
    assert len(rows(db, "HashEmailValidation", acc_id=2)) == 1


def test_codes_come_from_the_secure_random_source(client, smtp, monkeypatch):
    # The same time and a predictable general generator still give different codes.
    class Frozen(datetime):
        @classmethod
        def now(cls, tz=None):
            return datetime(2026, 1, 2, 3, 4, 5, tzinfo=UTC)

    monkeypatch.setattr(postdesk, "datetime", Frozen)
    monkeypatch.setattr(random, "random", lambda: 0.5)
    for _ in range(2):
        assert post(client, t=ACCESS_TOKEN, email="ana@new.example").status_code == 200
    first, second = (code_in(mail) for mail in smtp.mails)
    assert first != second


@pytest.mark.parametrize("language, subject", [(None, "=?utf-8?"), ("en", "E-mail confirmation")])
def test_post_mails_in_the_requested_language(client, smtp, language, subject):
    query = {"t": ACCESS_TOKEN, "email": "ana@new.example"}
    if language:
        query["lang"] = language
    assert post(client, **query).status_code == 200
    assert smtp.mails[0].message["Subject"].startswith(subject)


def test_post_without_an_address_stores_nothing(client, db, smtp, capsys):
    db.session.add(db.HashEmailValidation(acc_id=1, hash="old", email="x@x.example"))
    db.session.commit()
    db.end_session()
    status, body = answer(post(client, t=ACCESS_TOKEN))
    assert (status, body["status"]) == (400, "400")
    assert capsys.readouterr().out.splitlines() == [
        "APIEmailConfirmation POST except",
        body["message"],
    ]
    assert [r.hash for r in rows(db, "HashEmailValidation")] == ["old"]
    assert smtp.mails == []


def test_a_failed_mailing_keeps_the_new_record(client, services, db, smtp, leaks):
    services.on("GET", "/mail", json=[])
    status, body = answer(post(client, t=ACCESS_TOKEN, email="ana@new.example"))
    assert (status, body["status"]) == (400, "400")
    (pending,) = rows(db, "HashEmailValidation")
    assert smtp.mails == []
    assert leaks(MAIL_TOKEN, pending.hash) == []


@pytest.mark.parametrize(
    "headers",
    [
        {"Domain": DOMAIN, "Host": "evil.example"},
        {"Domain": DOMAIN, "Host": "portal.isp.example"},
        {"Domain": DOMAIN, "Host": ""},
        {"Domain": "other.example", "Host": PUBLIC_HOST},
        {"Host": PUBLIC_HOST},
    ],
)
def test_post_refuses_a_host_that_is_not_public(client, db, smtp, services, headers):
    status, body = answer(post(client, headers, t=ACCESS_TOKEN, email="ana@new.example"))
    assert (status, body["status"]) == (400, "400")
    assert rows(db, "HashEmailValidation") == [] and smtp.mails == []
    assert services.requests == []


def test_hosts_compare_without_letter_case(client, smtp):
    headers = {"Domain": DOMAIN, "Host": PUBLIC_HOST.upper()}
    assert post(client, headers, t=ACCESS_TOKEN, email="ana@new.example").status_code == 200
    assert f"https://{PUBLIC_HOST.upper()}/confirmation?hash=" in smtp.mails[0].html


def test_an_organisation_without_public_hosts_accepts_none(client, settings, smtp):
    settings.update(ORGANISATIONS={DOMAIN: {}})
    assert post(client, t=ACCESS_TOKEN, email="ana@new.example").status_code == 400
    assert smtp.mails == []


def test_smtp_secrets_stay_out_of_output(client, services, smtp, leaks):
    from tests.postdesk.conftest import mail_record

    services.on("GET", "/mail", json=[mail_record(smtp, user="wrong")])
    assert post(client, t=ACCESS_TOKEN, email="ana@new.example").status_code == 400
    assert leaks(MAIL_TOKEN, smtp.password) == []


def validate(db, value: bool) -> None:
    db.on("Account").query.get(1).validated_email = value
    db.session.commit()
    db.end_session()


@pytest.mark.parametrize(
    "validated, expected", [(True, (200, 200)), (False, (404, {"status": "404"}))]
)
def test_get_tells_whether_the_address_is_confirmed(client, db, validated, expected):
    validate(db, validated)
    assert answer(client.get("/confirmation", query_string={"t": ACCESS_TOKEN})) == expected


@pytest.mark.parametrize(
    "query, stored",
    [
        ({}, None),
        ({"t": "unknown"}, None),
        ({"t": "x"}, json.dumps({"rt": "rt-nobody"})),
        ({"t": "x"}, "not json"),
        ({"t": "x"}, json.dumps({})),
    ],
)
def test_get_answers_400_for_every_failure(client, cache, capsys, query, stored):
    if stored is not None:
        cache.set("x", stored)
    assert answer(client.get("/confirmation", query_string=query)) == (400, {"status": "400"})
    assert capsys.readouterr().out.splitlines()[0] == "APIEmailConfirmation GET except"
