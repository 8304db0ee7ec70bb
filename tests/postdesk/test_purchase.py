"""The purchase mail resource: arguments from the JSON body or the query string, the account
check, the mail in the requested language, and its refusals."""

import json
from urllib.parse import parse_qsl, urlsplit

import pytest

from tests.postdesk.conftest import DOMAIN, PUBLIC_HOST

HEADERS = {"Domain": DOMAIN, "Host": PUBLIC_HOST}
VALUES = {
    "providerUrl": "https://loja.example",
    "user": "ana",
    "email": "ana.compras@cliente.example",
    "movie_name": "O Filme",
    "vantix": "v-42",
}


def purchase_url(mail) -> dict:
    link = mail.html.split('href="', 1)[1].split('"', 1)[0].replace("&amp;", "&")
    return dict(parse_qsl(urlsplit(link).query))


def answer(response):
    return response.status_code, response.get_json()


@pytest.mark.parametrize(
    "send",
    [
        lambda c, v: c.post("/purchase", json=v, headers=HEADERS),
        lambda c, v: c.post("/purchase", query_string=v, headers=HEADERS),
        lambda c, v: c.post("/purchase", data=v, headers=HEADERS),
        lambda c, v: c.post(
            "/purchase",
            data="[" * 100000,
            query_string=v,
            headers={**HEADERS, "Content-Type": "application/json"},
        ),
    ],
    ids=["json", "query", "form", "nested-json"],
)
def test_the_purchase_link_is_mailed(client, smtp, send):
    assert answer(send(client, VALUES)) == (200, 200)
    (mail,) = smtp.mails
    assert mail.rcpt_tos == ["ana.compras@cliente.example"]
    assert purchase_url(mail) == VALUES
    assert "Ana Souza" in mail.html and "O Filme" in mail.html and PUBLIC_HOST in mail.html


def test_the_json_body_wins_over_the_query(client, smtp):
    query = {**VALUES, "movie_name": "Outro", "lang": "pt"}
    body = {**VALUES, "lang": "en"}
    assert (
        client.post("/purchase", json=body, query_string=query, headers=HEADERS).status_code == 200
    )
    assert purchase_url(smtp.mails[0])["movie_name"] == "O Filme"
    assert smtp.mails[0].message["Subject"] == "Your purchase link"


@pytest.mark.parametrize(
    "language, subject",
    [(None, "Seu link de compra"), ("pt", "Seu link de compra"), ("en", "Your purchase link")],
)
def test_languages(client, smtp, language, subject):
    body = VALUES if language is None else {**VALUES, "lang": language}
    assert client.post("/purchase", json=body, headers=HEADERS).status_code == 200
    assert smtp.mails[0].message["Subject"] == subject


@pytest.mark.parametrize("missing", list(VALUES))
def test_a_missing_argument_sends_nothing(client, smtp, services, capsys, missing):
    body = {k: v for k, v in VALUES.items() if k != missing}
    assert answer(client.post("/purchase", json=body, headers=HEADERS)) == (400, {"status": "400"})
    assert capsys.readouterr().out.splitlines()[0] == "APIEmailPurchase POST except"
    assert smtp.mails == [] and services.requests == []


def test_an_unknown_user_contacts_nobody(client, smtp, services):
    body = {**VALUES, "user": "nobody"}
    assert answer(client.post("/purchase", json=body, headers=HEADERS)) == (404, {"status": "404"})
    assert smtp.mails == [] and services.requests == []


@pytest.mark.parametrize(
    "headers, changes, reason",
    [
        ({"Domain": DOMAIN, "Host": "evil.example"}, {}, "not a public host"),
        ({"Host": PUBLIC_HOST}, {}, "no organisation"),  # no organisation "localhost"
        ({"Domain": DOMAIN, "Host": ""}, {}, "not a public host"),
        ({"Host": "evil.example"}, {"DEFAULT_DOMAIN": DOMAIN}, "not a public host"),
    ],
)
def test_a_host_that_is_not_public_gets_no_mail(
    client, smtp, services, settings, capsys, headers, changes, reason
):
    settings.update(**changes)
    response = client.post("/purchase", json=VALUES, headers=headers)
    assert answer(response) == (400, {"status": "400"})
    assert reason in capsys.readouterr().out.splitlines()[1]
    assert smtp.mails == [] and services.requests == []


def test_a_mail_failure_answers_400(client, services, smtp):
    services.on("GET", "/mail", body="not json")
    response = client.post(
        "/purchase",
        data=json.dumps(VALUES),
        headers={**HEADERS, "Content-Type": "application/json"},
    )
    assert answer(response) == (400, {"status": "400"})
