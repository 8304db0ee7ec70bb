"""The count statements on MariaDB, which accepts a selected column it does not group by."""

import pytest
from tally.conftest import ALPHA, BETA, DELTA, GAMMA, SEED, seed
from tally.test_counts import COUNTS

from vantix.qel.aaa.tally import MetricCollector

pymysql = pytest.importorskip("pymysql", reason="pymysql is not installed: no MariaDB client")


@pytest.fixture(scope="module")
def mariadb_urls(mariadb) -> dict[str, str]:
    """Alpha, Beta and Delta in databases of their own; Gamma's database does not exist."""
    prefix = "counts"
    urls = {}
    connection = pymysql.connect(unix_socket=mariadb, user="root")
    try:
        for domain, tables in SEED.items():
            name = f"{prefix}_{domain.split('.')[0]}"
            with connection.cursor() as cursor:
                cursor.execute(f"CREATE DATABASE {name} CHARACTER SET utf8mb4")
            urls[domain] = f"mysql+pymysql://root@localhost/{name}?unix_socket={mariadb}"
            # Alpha links an account that does not exist.
            seed(urls[domain], tables, before="SET FOREIGN_KEY_CHECKS=0")
    finally:
        connection.close()
    urls[GAMMA] = f"mysql+pymysql://root@localhost/{prefix}_absent?unix_socket={mariadb}"
    return urls


@pytest.fixture
def organisations_on_mariadb(mariadb_urls, settings) -> None:
    urls = mariadb_urls
    order = [ALPHA, GAMMA, BETA, DELTA]
    settings.update(ORGANISATIONS={domain: {"database_url": urls[domain]} for domain in order})


def in_order(rows):
    """`rows` sorted within one name, after checking that the names come in order."""
    names = [row.get("package", row.get("name")) for row in rows]
    assert names == sorted(names)
    return sorted(rows, key=lambda row: sorted(map(str, row.values())))


@pytest.mark.parametrize("count, expected", COUNTS.items(), ids=list(COUNTS))
def test_counts_on_mariadb(organisations_on_mariadb, capsys, count, expected):
    result = getattr(MetricCollector(), count)()
    assert [in_order(rows) for rows in result] == [in_order(rows) for rows in expected]
    assert [[list(row) for row in rows] for rows in result] == [
        [list(row) for row in rows] for rows in expected
    ]
    out = capsys.readouterr().out
    assert out.count("Error executing query for domain ") == 1
    assert f"domain {GAMMA}: " in out and "Unknown database" in out
