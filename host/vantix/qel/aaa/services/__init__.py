"""Device registry and programme-guide services."""
