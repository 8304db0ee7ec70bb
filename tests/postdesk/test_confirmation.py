"""E-mail confirmation: POST mails a link, GET tells whether the address is confirmed, and
the PATCH of the link's code applies it (test_change.py covers PATCH in detail)."""

import json
import logging
import random
import re
from datetime import UTC, datetime

import pytest

from support.secrets import token_parts
from tests.postdesk.conftest import (
    ACCESS_TOKEN,
    DOMAIN,
    MAIL_TOKEN,
    MALFORMED_TOKENS,
    PUBLIC_HOST,
    mail_record,
    rows,
)
from vantix.qel.aaa import postdesk

HEADERS = {"Domain": DOMAIN, "Host": PUBLIC_HOST}
NOT_PUBLIC = "the Host header is not a public host of the organisation"
NO_ORGANISATION = "no organisation is configured for the domain"
NOT_BARE = "the e-mail address must be one bare address"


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
        ("PUT", "/vod/profile-vod/ana@new.example"),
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
    "headers, message",
    [
        ({"Domain": DOMAIN, "Host": "evil.example"}, NOT_PUBLIC),
        ({"Domain": DOMAIN, "Host": "portal.isp.example"}, NOT_PUBLIC),
        ({"Domain": DOMAIN, "Host": ""}, NOT_PUBLIC),
        ({"Domain": "other.example", "Host": PUBLIC_HOST}, NO_ORGANISATION),
        ({"Domain": "", "Host": PUBLIC_HOST}, NO_ORGANISATION),
        ({"Host": PUBLIC_HOST}, NO_ORGANISATION),  # no organisation "localhost"
    ],
)
def test_post_refuses_a_host_that_is_not_public(client, db, smtp, services, headers, message):
    status, body = answer(post(client, headers, t=ACCESS_TOKEN, email="ana@new.example"))
    assert (status, body) == (400, {"status": "400", "message": message})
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


# Two organisation keys equal in lower case, in this table order, with different public hosts.
TWO_KEYS = {"Isp.Example": ["a.example"], "ISP.EXAMPLE": [PUBLIC_HOST]}

# (organisations with their public hosts; Domain header; Host header; refusal, or None)
ORGANISATION_CASES = [
    ({DOMAIN: [PUBLIC_HOST]}, "ISP.Example", PUBLIC_HOST, None),
    ({"ísp.example": [PUBLIC_HOST]}, "ÍSP.EXAMPLE", PUBLIC_HOST, None),
    (TWO_KEYS, "isp.example", "a.example", None),
    (TWO_KEYS, "isp.example", PUBLIC_HOST, NOT_PUBLIC),
    (TWO_KEYS, "ISP.EXAMPLE", PUBLIC_HOST, None),
    (TWO_KEYS, "ISP.EXAMPLE", "a.example", NOT_PUBLIC),
    ({DOMAIN: [PUBLIC_HOST]}, "isp.example.", PUBLIC_HOST, NO_ORGANISATION),
]


@pytest.mark.parametrize("organisations, domain, host, refusal", ORGANISATION_CASES)
def test_the_organisation_is_found_as_the_mailer_chooses_its_record(
    client, settings, services, smtp, organisations, domain, host, refusal
):
    settings.update(ORGANISATIONS={k: {"public_hosts": v} for k, v in organisations.items()})
    services.on("GET", "/mail", json=[mail_record(smtp, domain.lower())])
    headers = {"Domain": domain, "Host": host}
    status, body = answer(post(client, headers, t=ACCESS_TOKEN, email="ana@new.example"))
    if refusal is None:
        assert (status, body) == (200, {"status": "200"})
        assert f"https://{host}/confirmation?hash=" in smtp.mails[0].html
    else:
        assert (status, body) == (400, {"status": "400", "message": refusal})
        assert smtp.mails == []


# The requests that build a mailer: this POST and the purchase mail.
MAILING_REQUESTS = {
    "confirmation": lambda client, headers=HEADERS: post(
        client, headers, t=ACCESS_TOKEN, email="ana@new.example"
    ),
    "purchase": lambda client, headers=HEADERS: client.post(
        "/purchase",
        json={
            "providerUrl": "p",
            "user": "ana",
            "email": "a@x.example",
            "movie_name": "m",
            "vantix": "v",
        },
        headers=headers,
    ),
}

# Settings under which a request without a Domain header is the default organisation's, and
# that organisation's domain.
DEFAULT_ORGANISATION = [
    ({"DEFAULT_DOMAIN": DOMAIN}, DOMAIN),
    ({"ORGANISATIONS": {"localhost": {"public_hosts": [PUBLIC_HOST]}}}, "localhost"),
]


@pytest.mark.parametrize("mailing", MAILING_REQUESTS)
@pytest.mark.parametrize("changes, default", DEFAULT_ORGANISATION)
def test_without_a_domain_the_default_organisation_mails(
    client, db, settings, services, smtp, mailer_domains, mailing, changes, default
):
    settings.update(**changes)
    send = MAILING_REQUESTS[mailing]
    main = mail_record(smtp, "main", namesender="Main")
    services.on("GET", "/mail", json=[main, mail_record(smtp, default, namesender="Own")])
    assert send(client, {"Host": PUBLIC_HOST}).status_code == 200
    assert send(client, {"Host": PUBLIC_HOST, "Domain": default}).status_code == 200
    assert mailer_domains == [default, default]
    assert [mail.message["From"] for mail in smtp.mails] == ["Own <noreply@isp.example>"] * 2
    # An organisation without a record of its own is mailed from the main one.
    services.on("GET", "/mail", json=[mail_record(smtp, "other.example"), main])
    assert send(client, {"Host": PUBLIC_HOST}).status_code == 200
    assert smtp.mails[2].message["From"] == "Main <noreply@isp.example>"
    if mailing == "confirmation":
        assert [r.email for r in rows(db, "HashEmailValidation")] == ["ana@new.example"]

    elsewhere = {default: {"public_hosts": ["a.example"]}}
    settings.update(DEFAULT_DOMAIN=default, ORGANISATIONS=elsewhere)
    assert send(client, {"Host": PUBLIC_HOST}).status_code == 400 and len(smtp.mails) == 3
    assert mailer_domains == [default] * 3


@pytest.mark.parametrize("mailing", MAILING_REQUESTS)
@pytest.mark.parametrize("token", MALFORMED_TOKENS)
def test_a_malformed_mail_service_token_stays_out_of_answer_and_output(
    client, settings, services, smtp, caplog, leaks, token, mailing
):
    caplog.set_level(logging.DEBUG)
    settings.update(MAILSERVER_API_TOKEN=token)
    response = MAILING_REQUESTS[mailing](client)
    assert response.status_code == 400
    parts = token_parts(token)
    assert [part for part in parts if part in response.get_data(as_text=True)] == []
    assert leaks(*parts) == []
    assert services.requests == [] and smtp.mails == []


# Texts that are not one bare address, though the mail could go to an address in most, and
# bare ones that the mailer refuses.
NOT_BARE_ADDRESSES = [
    '"victim@corp.example" <attacker@evil.example>',
    "Ana <ana@new.example>",
    "<ana@new.example>",
    "ana@new.example (Ana)",
    "ana(Ana)@new.example",
    " ana@new.example",
    "ana@new.example ",
    "ana@new.example, rui@new.example",
    "ana@new.example\n",
    "ana@new.example\r\nBcc: x@evil.example",
    "ana @new.example",
    '"ana b"@new.example',
    '"a@b"@new.example',
    "nobody",
    "ana@",
    "",
]


@pytest.mark.parametrize("email", NOT_BARE_ADDRESSES)
def test_post_refuses_an_address_that_is_not_bare(client, db, smtp, services, capsys, email):
    db.session.add(db.HashEmailValidation(acc_id=1, hash="old", email="x@x.example"))
    db.session.commit()
    db.end_session()
    status, body = answer(post(client, t=ACCESS_TOKEN, email=email))
    assert (status, body) == (400, {"status": "400", "message": NOT_BARE})
    assert capsys.readouterr().out.splitlines() == ["APIEmailConfirmation POST except", NOT_BARE]
    assert [r.hash for r in rows(db, "HashEmailValidation")] == ["old"]
    assert smtp.mails == [] and services.requests == []


@pytest.mark.parametrize(
    "email", ["ana@new.example", "ana.souza+tv@new.example", '"ana,souza"@new.example']
)
def test_a_bare_address_is_stored_as_it_is_mailed(client, db, smtp, email):
    assert post(client, t=ACCESS_TOKEN, email=email).status_code == 200
    (mail,) = smtp.mails
    (pending,) = rows(db, "HashEmailValidation")
    assert mail.rcpt_tos == [email] and mail.message["To"] == email and pending.email == email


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
