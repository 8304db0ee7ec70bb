"""PATCH of the confirmation resource: the code of a mailed link applies the address to the
account, the video-on-demand service and the storefront."""

from urllib.parse import parse_qsl, unquote

import pytest

from support.peer import closed_port
from tests.postdesk.conftest import DOMAIN, PUBLIC_HOST, rows

HEADERS = {"Domain": DOMAIN, "Host": PUBLIC_HOST}
NOT_VALIDATED = {"status": "500", "message": "Não foi possível validar seu email."}
FAILED = {"status": "400", "message": "Não foi possível validar seu email."}
INVALID_LINK = {"status": "404", "message": "Link inválido. Não foi possível validar seu email."}
TAKEN = {"status": "400", "message": "E-mail já utilizado. Não foi possível validar seu email."}
NOT_PUBLIC = "the Host header is not a public host of the organisation"
NO_ORGANISATION = "no organisation is configured for the domain"


@pytest.fixture
def pending(client, db):
    """pending(email, acc_id=1, code="c0de"): stores a confirmation record."""

    def store(email, acc_id=1, code="c0de"):
        db.session.add(db.HashEmailValidation(acc_id=acc_id, hash=code, email=email))
        db.session.commit()
        db.end_session()

    return store


def patch(client, code="c0de", headers=HEADERS):
    response = client.patch("/confirmation", query_string={"hash": code}, headers=headers)
    return response.status_code, response.get_json()


def account(db, acc_id=1):
    (row,) = rows(db, "Account", id=acc_id)
    return row.email, row.validated_email, row.managerurl


def puts(services):
    return [r for r in services.requests if r.method == "PUT"]


def test_the_outside_services_hear_of_the_change(client, db, services, pending):
    pending("ana@new.example")
    assert patch(client) == (200, 200)
    vod, store = puts(services)
    assert vod.path == "/vod/profile-vod/ana@new.example"
    assert vod.json() == {"old_email": "ana@old.example"}
    assert vod.header("Domain") == DOMAIN
    assert store.body == b"" and store.header("Domain") is None
    assert store.query_pairs == [
        ("providerUrl", PUBLIC_HOST),
        ("oldMail", "ana@old.example"),
        ("newmail", "ana@new.example"),
    ]
    assert account(db) == ("ana@new.example", True, PUBLIC_HOST)
    assert patch(client) == (404, INVALID_LINK)


def test_an_unchanged_address_is_only_marked_confirmed(client, db, services, pending):
    pending("ana@old.example")
    assert patch(client) == (200, 200)
    assert puts(services) == []
    assert account(db) == ("ana@old.example", True, PUBLIC_HOST)


def test_a_first_address_sends_none_as_the_old_one(client, db, services, pending):
    db.on("Account").query.get(1).email = None
    db.session.commit()
    db.end_session()
    pending("ana@new.example")
    assert patch(client) == (200, 200)
    vod, store = puts(services)
    assert vod.json() == {"old_email": None}
    assert dict(store.query_pairs)["oldMail"] == "None"


def test_an_address_with_special_characters_reaches_both_whole(client, services, pending):
    address = "a&b#c+d/e?f=g h@new.example"
    pending(address)
    assert patch(client) == (200, 200)
    vod, store = puts(services)
    assert vod.path.count("/") == 3 and unquote(vod.path) == f"/vod/profile-vod/{address}"
    assert dict(parse_qsl(store.query))["newmail"] == address


# (address confirmed, its segment in the profile update's path): what may stand in a path
# segment stays, the rest is percent-encoded in UTF-8.
SEGMENTS = [
    ("ana@new.example", "ana@new.example"),
    ("a.b-c_d~e+f!$&'()*,;=:@new.example", "a.b-c_d~e+f!$&'()*,;=:@new.example"),
    ("a/b?c#d e%f@new.example", "a%2Fb%3Fc%23d%20e%25f@new.example"),
    ('a"<>[]\\^`{|}@new.example', "a%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D@new.example"),
    ("joão@new.example", "jo%C3%A3o@new.example"),
]


@pytest.mark.parametrize("address, segment", SEGMENTS)
def test_the_new_address_is_one_path_segment(client, services, pending, address, segment):
    pending(address)
    assert patch(client) == (200, 200)
    vod, store = puts(services)
    assert vod.path == f"/vod/profile-vod/{segment}"
    assert unquote(vod.path) == f"/vod/profile-vod/{address}"
    assert dict(parse_qsl(store.query))["newmail"] == address


@pytest.mark.parametrize("code", [None, "unknown"])
def test_an_unknown_code_changes_nothing(client, db, services, code):
    assert patch(client, code) == (404, INVALID_LINK)
    assert account(db) == ("ana@old.example", False, None)


def test_an_address_of_another_account_is_refused_and_the_link_kept(client, db, services, pending):
    pending("rui@isp.example")
    for _ in range(2):
        assert patch(client) == (400, TAKEN)
    assert len(rows(db, "HashEmailValidation")) == 1
    assert account(db, 2)[0] == "rui@isp.example" and account(db)[0] == "ana@old.example"


# (service, status it answers, whether the change stops)
ANSWERS = [
    ("vod", 500, True),
    ("vod", 502, True),
    ("vod", 503, True),
    ("vod", 404, False),
    ("vod", 400, False),
    ("store", 500, True),
    ("store", 503, True),
    ("store", 404, False),
]


@pytest.mark.parametrize("service, status, stops", ANSWERS)
def test_a_server_error_of_a_service_stops_the_change(
    client, db, services, pending, service, status, stops
):
    path = "/vod/profile-vod/ana@new.example" if service == "vod" else "/store"
    services.on("PUT", path, status=status)
    pending("ana@new.example")
    if stops:
        assert patch(client) == (500, NOT_VALIDATED)
        assert account(db) == ("ana@old.example", False, None)
        assert len(puts(services)) == (1 if service == "vod" else 2)
        assert patch(client) == (404, INVALID_LINK)
    else:
        assert patch(client) == (200, 200)
        assert account(db)[0] == "ana@new.example"


def test_a_vanished_account_spends_the_link(client, db, capsys, pending):
    pending("ghost@new.example", acc_id=77)
    assert patch(client) == (400, FAILED)
    assert capsys.readouterr().out.splitlines()[0] == "APIEmailConfirmation PATCH except"
    assert rows(db, "HashEmailValidation") == []


@pytest.mark.parametrize("failure", ["unreachable", "slow"])
def test_a_service_that_cannot_be_reached_in_time_fails_the_change(
    client, db, settings, make_peer, pending, failure
):
    if failure == "unreachable":
        settings.update(VOD_URL=f"https://127.0.0.1:{closed_port()}/")
    else:
        slow = make_peer()  # closed with the test, so its stalled answer is never written
        slow.on("PUT", "/vod/profile-vod/ana@new.example", status=200, delay=3)
        settings.update(POSTDESK_TIMEOUT=0.3, VOD_URL=f"{slow.url}/vod/")
    pending("ana@new.example")
    assert patch(client) == (400, FAILED)
    assert account(db) == ("ana@old.example", False, None)
    assert rows(db, "HashEmailValidation") == []


@pytest.mark.parametrize(
    "headers, changes, reason",
    [
        ({"Domain": DOMAIN, "Host": "evil.example"}, {}, NOT_PUBLIC),
        ({"Domain": DOMAIN, "Host": f"{PUBLIC_HOST}.evil.example"}, {}, NOT_PUBLIC),
        ({"Domain": "other.example", "Host": PUBLIC_HOST}, {}, NO_ORGANISATION),
        ({"Host": PUBLIC_HOST}, {}, NO_ORGANISATION),  # no organisation "localhost"
        ({"Host": "evil.example"}, {"DEFAULT_DOMAIN": DOMAIN}, NOT_PUBLIC),
    ],
)
def test_a_host_that_is_not_public_changes_nothing(
    client, db, services, settings, capsys, pending, headers, changes, reason
):
    settings.update(**changes)
    pending("ana@new.example")
    assert patch(client, headers=headers) == (400, FAILED)
    assert capsys.readouterr().out.splitlines() == ["APIEmailConfirmation PATCH except", reason]
    assert puts(services) == []
    assert len(rows(db, "HashEmailValidation")) == 1
    assert account(db) == ("ana@old.example", False, None)


@pytest.mark.parametrize(
    "changes",
    [
        {"DEFAULT_DOMAIN": DOMAIN},
        {"DEFAULT_DOMAIN": "ISP.Example"},
        {"ORGANISATIONS": {"localhost": {"public_hosts": [PUBLIC_HOST]}}},
    ],
)
def test_a_link_opened_without_a_domain_is_the_default_organisations(
    client, db, services, settings, pending, changes
):
    settings.update(**changes)
    pending("ana@new.example")
    assert patch(client, headers={"Host": PUBLIC_HOST}) == (200, 200)
    vod, store = puts(services)
    assert "Domain" not in vod.header_names and "Domain" not in store.header_names
    assert account(db) == ("ana@new.example", True, PUBLIC_HOST)


def test_a_database_error_shows_no_code(client, db, leaks):
    with db.engine.begin() as connection:
        connection.exec_driver_sql("ALTER TABLE hash_email_validation RENAME TO gone")
    assert patch(client, "f" * 128) == (400, FAILED)
    assert leaks("f" * 128) == []
