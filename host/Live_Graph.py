"""Stand-in for the host's live statistics window (first version)."""


class LiveGraph:
    def __init__(self, title, strategy, icon_path, initial_balance):
        self.title = title
        self.strategy = strategy
        self.icon_path = icon_path
        self.points = [(0, initial_balance)]
        self.stake = 0

    def update_graph(self, strategy, xs, ys, stake):
        self.points = list(zip(xs, ys))
        self.stake = stake

    def keep_alive(self):
        return None

    def run(self):
        return None
