"""Command-line front end: validates one PDF through _lumret."""
import sys

print("lumret: validation is not available yet in this build", file=sys.stderr)
sys.exit(2)
