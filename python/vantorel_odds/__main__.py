"""python -m vantorel_odds: the command line."""

from vantorel_odds.cli import main

raise SystemExit(main())
