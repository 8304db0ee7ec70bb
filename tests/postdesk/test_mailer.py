"""The organisation mailer against a real SMTP server: the record choice, STARTTLS with a
checked certificate, AUTH, the two mails, their headers on the wire, languages and
refusals."""

import smtplib
import ssl
import threading
import time
from urllib.parse import parse_qsl, urlsplit

import i18n
import jinja2
import pytest
import requests
import trustme
from flask import Flask

from support.secrets import token_parts
from support.smtp import MailServer
from tests.postdesk.conftest import (
    DOMAIN,
    MAIL_TOKEN,
    MALFORMED_TOKENS,
    PUBLIC_HOST,
    TEMPLATES,
    mail_record,
)
from vantix.qel.aaa import postdesk
from vantix.qel.aaa.postdesk import Email


@pytest.fixture
def app():
    return Flask("mailer-tests", template_folder=TEMPLATES)


@pytest.fixture
def answer_records(services):
    """answer_records(records): what the mail configuration service answers."""

    def answer(records):
        services.on("GET", "/mail", json=records)

    return answer


def built(domain=DOMAIN) -> Email:
    mailer = Email(domain=domain)
    return mailer


# (records by organisation, domain, organisation of the chosen record)
CHOICES = [
    (["other.example", "ISP.Example"], "isp.example", "ISP.Example"),
    (["isp.example", "Isp.Example"], "ISP.EXAMPLE", "isp.example"),
    (["main.platform", "isp.example"], "isp.example", "isp.example"),
    (["other.example", "Main.Platform", "main.b"], "isp.example", "Main.Platform"),
    (["other.example", "remainder.example"], "isp.example", "remainder.example"),
    (["isp.example.", "main"], "isp.example", "main"),
    (["isp.example:8443", "main"], "isp.example", "main"),
]


@pytest.mark.parametrize("organizations, domain, chosen", CHOICES)
def test_record_choice(answer_records, smtp, organizations, domain, chosen):
    answer_records([mail_record(smtp, name, namesender=name) for name in organizations])
    mailer = built(domain)
    assert mailer.org_mail_config["organization"] == chosen
    assert smtp.logins == [(smtp.user, smtp.password)]
    mailer.server.close()


def test_construction_asks_the_mail_service_with_its_token(services, smtp):
    mailer = built()
    (request,) = services.requests
    assert (request.method, request.path, request.query, request.body) == ("GET", "/mail", "", b"")
    assert request.header("Authorization") == f"Bearer {MAIL_TOKEN}"
    assert request.header("Accept") == "application/json"
    assert mailer.MAILSERVER_API_TOKEN == MAIL_TOKEN
    assert list(mailer.headers) == ["Authorization", "Accept"]
    mailer.server.close()


# (body the service answers, error)
BAD_ANSWERS = [
    ([], ValueError),
    ([{"organization": "other.example"}], ValueError),
    ([{"provider": "x"}, {"organization": DOMAIN}], KeyError),
    ([{"organization": None}], AttributeError),
    ({"organization": DOMAIN}, TypeError),
]


@pytest.mark.parametrize("body, error", BAD_ANSWERS)
def test_construction_fails_without_a_usable_record(answer_records, smtp, body, error):
    answer_records(body)
    with pytest.raises(error):
        built()
    assert smtp.logins == []


def test_a_record_after_the_chosen_one_is_not_examined(answer_records, smtp):
    answer_records([mail_record(smtp), {"no": "organization"}])
    built().server.close()


def test_a_slow_mail_service_times_out(services, settings, smtp, make_peer):
    slow = make_peer()  # closed with the test, so its stalled answer is never written
    slow.on("GET", "/mail", json=[mail_record(smtp)], delay=3)
    settings.update(POSTDESK_TIMEOUT=0.3, MAIL_CONFIG_URL=f"{slow.url}/mail")
    with pytest.raises(requests.Timeout):
        built()
    assert smtp.logins == []


def test_construction_without_the_token_setting_fails(services, settings, smtp):
    settings.update(MAILSERVER_API_TOKEN=None)
    with pytest.raises(ValueError, match="MAILSERVER_API_TOKEN"):
        built()
    assert services.requests == []


@pytest.mark.parametrize("token", MALFORMED_TOKENS)
def test_a_malformed_token_is_refused_before_any_request(services, settings, smtp, token):
    settings.update(MAILSERVER_API_TOKEN=token)
    with pytest.raises(ValueError, match="MAILSERVER_API_TOKEN cannot be sent in a header") as info:
        built()
    assert [part for part in token_parts(token) if part in str(info.value)] == []
    assert services.requests == [] and smtp.logins == []


def test_the_translations_directory_is_in_the_search_path_once(answer_records, smtp):
    answer_records([])
    for _ in range(2):
        with pytest.raises(ValueError):
            built()
    directories = [d for d in i18n.get("load_path") if d.endswith("translations")]
    assert len(directories) == 1
    assert directories[0].startswith(str(postdesk.__file__).rsplit("/", 1)[0])


@pytest.fixture(scope="module")
def refusing_servers(trusted_ca):
    """SMTP servers that must be refused before AUTH: a certificate for another name, one
    from an authority nobody trusts, and no TLS at all."""
    servers = {
        "misnamed": MailServer(trusted_ca, name="mail.other.example"),
        "untrusted": MailServer(trustme.CA()),
        "plain": MailServer(None),
    }
    yield servers
    for server in servers.values():
        server.stop()


@pytest.mark.parametrize(
    "kind, error",
    [
        ("misnamed", ssl.SSLCertVerificationError),
        ("untrusted", ssl.SSLCertVerificationError),
        ("plain", smtplib.SMTPNotSupportedError),
    ],
)
def test_servers_without_a_valid_certificate_are_refused_before_auth(
    answer_records, refusing_servers, kind, error
):
    server = refusing_servers[kind]
    answer_records([mail_record(server)])
    with pytest.raises(error):
        built()
    assert server.logins == []


def test_a_refused_login_fails_the_construction(answer_records, smtp):
    answer_records([mail_record(smtp, password="wrong")])
    with pytest.raises(smtplib.SMTPAuthenticationError):
        built()


def test_confirmation_mail(services, smtp, app):
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        built().sendValidationLink("novo@cliente.example", "ab" * 64)
    (mail,) = smtp.mails
    assert (mail.mail_from, mail.rcpt_tos) == ("noreply@isp.example", ["novo@cliente.example"])
    mail.content.decode("ascii")
    message = mail.message
    assert message.get_content_type() == "multipart/mixed"
    assert message["From"] == "ISP Exemplo <noreply@isp.example>"
    assert message["To"] == "novo@cliente.example"
    assert str(message["Subject"]).startswith("=?utf-8?")
    assert [key for key in message.keys() if key not in ("Content-Type", "MIME-Version")] == [
        "From",
        "To",
        "Subject",
    ]
    link = f"https://{PUBLIC_HOST}/confirmation?hash={'ab' * 64}"
    assert f'href="{link}"' in mail.html


def decoded_subject(mail) -> str:
    from email.header import decode_header, make_header

    return str(make_header(decode_header(mail.message["Subject"])))


@pytest.mark.parametrize(
    "language, subject, words",
    [
        (None, "Confirmação de e-mail", "Olá"),
        ("pt", "Confirmação de e-mail", "Olá"),
        ("en", "E-mail confirmation", "Hello"),
    ],
)
def test_languages_select_subject_and_template(services, smtp, app, language, subject, words):
    extra = {} if language is None else {"language": language}
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        built().sendValidationLink("novo@cliente.example", "c0de", **extra)
    (mail,) = smtp.mails
    assert decoded_subject(mail) == subject
    assert words in mail.html


def test_purchase_mail_encodes_each_value(services, smtp, app):
    values = ["https://loja.example/?a=1&b=2", "ana & rui", "a+b@x.example", "Filme #1 = ó", "v/1"]
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        built().sendPurchaseLink(*values, "Ana <Souza>", "en")
    (mail,) = smtp.mails
    assert mail.rcpt_tos == ["a+b@x.example"]
    assert decoded_subject(mail) == "Your purchase link"
    html = mail.html
    assert "Ana &lt;Souza&gt;" in html and PUBLIC_HOST in html
    link = html.split('href="', 1)[1].split('"', 1)[0].replace("&amp;", "&")
    assert link.startswith(f"{services.url}/store?providerUrl=https%3A%2F%2Floja.example")
    names = ["providerUrl", "user", "email", "movie_name", "vantix"]
    assert parse_qsl(urlsplit(link).query) == list(zip(names, values, strict=True))


def test_plain_values_stand_unchanged_in_the_purchase_url(services, smtp, app):
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        built().sendPurchaseLink("p1", "ana", "ana@x.example", "Filme2", "v9", "Ana")
    query = smtp.mails[0].html.split("/store?", 1)[1].split('"', 1)[0]
    assert query.split("&amp;") == [
        "providerUrl=p1",
        "user=ana",
        "email=ana%40x.example",
        "movie_name=Filme2",
        "vantix=v9",
    ]


@pytest.mark.parametrize(
    "namesender, wire",
    [
        ("João & Cia", "From: =?utf-8?"),
        ("ISP, Inc", 'From: "ISP, Inc" <noreply@isp.example>'),
        ('ISP "Net"', r'From: "ISP \"Net\"" <noreply@isp.example>'),
    ],
)
def test_sender_names_stay_one_ascii_mailbox(answer_records, smtp, app, namesender, wire):
    answer_records([mail_record(smtp, namesender=namesender)])
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        built().sendValidationLink("novo@cliente.example", "c0de")
    content = smtp.mails[0].content.decode("ascii")
    assert wire in content
    from email.utils import getaddresses

    (pair,) = getaddresses([smtp.mails[0].message["From"]])
    assert pair[1] == "noreply@isp.example"


@pytest.mark.parametrize(
    "recipient",
    [
        "a@x.example, b@y.example",
        "a@x.example\r\nBcc: c@z.example",
        "a@x.example\n",
        "",
        "nobody",
        "a@x.example b@y.example",
    ],
)
def test_a_recipient_must_be_one_address_without_line_breaks(services, smtp, app, recipient):
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        mailer = built()
        with pytest.raises(ValueError):
            mailer.sendValidationLink(recipient, "c0de")
    assert smtp.mails == []


@pytest.mark.parametrize("field", ["namesender", "emailsender"])
def test_a_sender_with_a_line_break_is_refused(answer_records, smtp, app, field):
    answer_records([mail_record(smtp, **{field: "x@isp.example\r\nBcc: c@z.example"})])
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        with pytest.raises(ValueError, match="line break"):
            built().sendValidationLink("novo@cliente.example", "c0de")
    assert smtp.mails == []


@pytest.mark.parametrize("language", ["../pt", "pt/..", "xx"])
def test_a_template_outside_the_folder_or_missing_is_not_found(services, smtp, app, language):
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        with pytest.raises(jinja2.TemplateNotFound):
            built().sendValidationLink("novo@cliente.example", "c0de", language)
    assert smtp.mails == []


def test_without_a_host_header_no_confirmation_mail_is_sent(services, smtp, app):
    with app.test_request_context(environ_overrides={"HTTP_HOST": None}):
        with pytest.raises(TypeError):
            built().sendValidationLink("novo@cliente.example", "c0de")
    assert smtp.mails == []


def test_a_second_send_fails(services, smtp, app):
    with app.test_request_context(headers={"Host": PUBLIC_HOST}):
        mailer = built()
        mailer.sendValidationLink("novo@cliente.example", "c0de")
        with pytest.raises(smtplib.SMTPServerDisconnected):
            mailer.sendValidationLink("novo@cliente.example", "c0de")
    assert len(smtp.mails) == 1


@pytest.fixture
def locale():
    """The translation library's locale, "pt" at the start and put back after the test."""
    saved = i18n.get("locale")
    i18n.set("locale", "pt")
    yield
    i18n.set("locale", saved)


def send_validation(mailer, language):
    mailer.sendValidationLink("novo@cliente.example", "c0de", language)


def send_purchase(mailer, language):
    mailer.sendPurchaseLink("p1", "ana", "ana@x.example", "Filme", "v9", "Ana", language)


# (send, language, Host header, settings, error): each fails before its subject is looked up,
# while its link is built or its body rendered.
LOCALE_FAILURES = [
    (send_validation, "en", None, {}, TypeError),
    (send_validation, "xx", PUBLIC_HOST, {}, jinja2.TemplateNotFound),
    (send_purchase, "en", PUBLIC_HOST, {"STOREFRONT_URL": None}, ValueError),
    (send_purchase, "xx", PUBLIC_HOST, {}, jinja2.TemplateNotFound),
]


@pytest.mark.parametrize("send, language, host, changes, error", LOCALE_FAILURES)
def test_a_send_sets_the_locale_first_and_keeps_it_after_a_failure(
    services, settings, smtp, app, locale, send, language, host, changes, error
):
    mailer = built()
    settings.update(**changes)
    with app.test_request_context(environ_overrides={"HTTP_HOST": host}):
        with pytest.raises(error):
            send(mailer, language)
    mailer.server.close()
    assert i18n.get("locale") == language
    assert smtp.mails == []


def test_concurrent_sends_keep_their_own_language(services, smtp, app, monkeypatch):
    # A translation library whose locale change takes a while, so that two sends would
    # interleave between setting the locale and looking up the subject.
    class SlowLocale:
        def __getattr__(self, name):
            return getattr(i18n, name)

        @staticmethod
        def set(key, value):
            i18n.set(key, value)
            time.sleep(0.02)

    monkeypatch.setattr(postdesk, "i18n", SlowLocale())
    failures = []

    def send(number: int, language: str) -> None:
        try:
            with app.test_request_context(headers={"Host": PUBLIC_HOST}):
                built().sendValidationLink(f"{language}{number}@cliente.example", "c0de", language)
        except Exception as error:  # reported below
            failures.append(error)

    threads = [threading.Thread(target=send, args=(n, ("pt", "en")[n % 2])) for n in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    expected = {"pt": "Confirmação de e-mail", "en": "E-mail confirmation"}
    assert len(smtp.mails) == 8
    for mail in smtp.mails:
        assert decoded_subject(mail) == expected[mail.rcpt_tos[0][:2]]
