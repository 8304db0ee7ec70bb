"""Development host: serves the modules' resources on localhost, as the platform's AAA web
service does, with embedded defaults where no real server is configured."""
