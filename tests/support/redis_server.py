"""The tests' redis-server: one of its own on a free loopback port, persisting nothing."""

from devhost.redis_server import start_redis

__all__ = ["start_redis"]
